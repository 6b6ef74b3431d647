// The archive library, opened when the player first reads a package file or a bundle; an app
// folder with neither never loads it (nor the crypto library it needs). When it cannot be
// opened, the reason is logged and each function fails as the library reports a failure:
// null, -1, and an error text that says why.
#include <zip.h>

#include "OnFirstUse.h"

namespace {

Engine::SharedLibrary& Zip() {
  // Never closed: an archive may still be open while statics are torn down at exit.
  static Engine::SharedLibrary* library = new Engine::SharedLibrary("libzip.so.4");
  return *library;
}

constexpr const char* kNoLibrary = "the archive library libzip.so.4 could not be loaded";

}  // namespace

// zip_open reports why it failed through `error`.
extern "C" zip_t* zip_open(const char* path, int flags, int* error) {
  static const auto real = VornPlayer::FindOnFirstUse<decltype(&::zip_open)>(Zip(), "zip_open");
  if (real) return real(path, flags, error);
  if (error) *error = ZIP_ER_INTERNAL;
  return nullptr;
}

VORN_ON_FIRST_USE(Zip, zip_t*, zip_open_from_source, (zip_source_t * source, int flags, zip_error_t* error),
                  (source, flags, error), nullptr)
VORN_ON_FIRST_USE(Zip, void, zip_discard, (zip_t * archive), (archive), void())
VORN_ON_FIRST_USE(Zip, const char*, zip_strerror, (zip_t * archive), (archive), kNoLibrary)
VORN_ON_FIRST_USE(Zip, void, zip_error_init, (zip_error_t * error), (error), void())
VORN_ON_FIRST_USE(Zip, void, zip_error_init_with_code, (zip_error_t * error, int code), (error, code), void())
VORN_ON_FIRST_USE(Zip, void, zip_error_fini, (zip_error_t * error), (error), void())
VORN_ON_FIRST_USE(Zip, const char*, zip_error_strerror, (zip_error_t * error), (error), kNoLibrary)
VORN_ON_FIRST_USE(Zip, zip_int64_t, zip_get_num_entries, (zip_t * archive, zip_flags_t flags), (archive, flags), -1)
VORN_ON_FIRST_USE(Zip, const char*, zip_get_name, (zip_t * archive, zip_uint64_t index, zip_flags_t flags),
                  (archive, index, flags), nullptr)
VORN_ON_FIRST_USE(Zip, zip_int64_t, zip_name_locate, (zip_t * archive, const char* name, zip_flags_t flags),
                  (archive, name, flags), -1)
VORN_ON_FIRST_USE(Zip, void, zip_stat_init, (zip_stat_t * stat), (stat), void())
VORN_ON_FIRST_USE(Zip, int, zip_stat_index,
                  (zip_t * archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat),
                  (archive, index, flags, stat), -1)
VORN_ON_FIRST_USE(Zip, zip_file_t*, zip_fopen_index, (zip_t * archive, zip_uint64_t index, zip_flags_t flags),
                  (archive, index, flags), nullptr)
VORN_ON_FIRST_USE(Zip, zip_int64_t, zip_fread, (zip_file_t * file, void* buffer, zip_uint64_t size),
                  (file, buffer, size), -1)
VORN_ON_FIRST_USE(Zip, int, zip_fclose, (zip_file_t * file), (file), ZIP_ER_INTERNAL)
VORN_ON_FIRST_USE(Zip, const char*, zip_file_strerror, (zip_file_t * file), (file), kNoLibrary)
VORN_ON_FIRST_USE(Zip, zip_source_t*, zip_source_buffer_create,
                  (const void* data, zip_uint64_t size, int freeWhenDone, zip_error_t* error),
                  (data, size, freeWhenDone, error), nullptr)
VORN_ON_FIRST_USE(Zip, void, zip_source_free, (zip_source_t * source), (source), void())
VORN_ON_FIRST_USE(Zip, zip_source_t*, zip_source_zip,
                  (zip_t * archive, zip_t* from, zip_uint64_t index, zip_flags_t flags, zip_uint64_t start,
                   zip_int64_t length),
                  (archive, from, index, flags, start, length), nullptr)
