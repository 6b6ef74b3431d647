#pragma once
// The output through an OpenAL device and context.
#include <memory>
#include <string>

#include "Backend.h"

namespace Engine::AudioBackend {

// The backend on the default device, or nullptr with `why` saying what failed.
std::unique_ptr<Backend> OpenOpenAlBackend(std::string& why);

}  // namespace Engine::AudioBackend
