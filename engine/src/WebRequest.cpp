/*
 * Creates web requests, hands them to a transport and exposes their outcome. Get and Post build a
 * request in shared ownership, setters configure it, and Send freezes it: once sent_ is true the
 * setters change nothing. Jar URLs go to JarRequests, the rest to the HttpTransport of the chosen
 * pool. Body bytes arrive through AppendBody and land either in body_ or in a body reader. Outcome
 * accessors give empty values until isDone(), while the progress methods read atomic counters
 * during the transfer.
 */
#include "engine/WebRequest.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include <fmt/format.h>

#include "HttpTransport.h"
#include "JarRequests.h"
#include "engine/JarUrl.h"
#include "engine/Debug.h"

namespace Engine {

namespace {

bool CleanHeaderPart(const std::string& s) {
  // The length of 3 is explicit because a view built from the bare literal would end at the NUL
  // and not search for it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast keeps bytes above 127 from reaching tolower as negative ints, which is
           // undefined behaviour.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The accessors return references, so their empty answer needs an object that outlives the call.
const std::string kEmpty;

}  // namespace

WebRequest::WebRequest(Token, std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}
WebRequest::~WebRequest() = default;

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::make_shared<WebRequest>(Token{}, "GET", std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, Headers headers) {
  auto request = std::make_shared<WebRequest>(Token{}, "POST", std::move(url));
  request->requestBody_ = std::move(body);
  for (auto& [name, value] : headers) request->SetRequestHeader(std::move(name), std::move(value));
  return request;
}

bool WebRequest::SetRequestHeader(std::string name, std::string value) {
  if (sent_) {
    Debug::LogError(fmt::format("WebRequest: header \"{}\" set after Send on {}; ignored", name, url_));
    return false;
  }
  // A CR or LF would let the value start a header (or a request) of its own.
  if (name.empty() || !CleanHeaderPart(name) || !CleanHeaderPart(value) || name.find(':') != std::string::npos) {
    Debug::LogError(fmt::format("WebRequest: header name \"{}\" or its value holds a line break, NUL or ':'; refused",
                                name));
    return false;
  }
  requestHeaders_.emplace_back(std::move(name), std::move(value));
  return true;
}

void WebRequest::SetTimeout(double seconds) {
  if (!sent_) timeoutSeconds_ = seconds;
}

void WebRequest::SetStallTimeout(double seconds) {
  // Zero, negatives and NaN all become 0, since NaN > 0 is false.
  if (!sent_) stallSeconds_ = seconds > 0 ? seconds : 0;
}

void WebRequest::SetAcceptCompressed(bool accept) {
  if (!sent_) acceptCompressed_ = accept;
}

void WebRequest::SetTrustedCaFile(std::string path) {
  if (!sent_) caFile_ = std::move(path);
}

void WebRequest::SetMaxBodyBytes(std::uint64_t bytes) {
  // Clamped before the cast, because a value above INT64_MAX does not fit the signed field.
  if (!sent_) maxBodyBytes_ = static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX));
}

void WebRequest::SetBodyReader(BodyReader reader, BodyLength expect) {
  if (sent_) return;
  bodyReader_ = std::move(reader);
  bodyLength_ = std::move(expect);
}

void WebRequest::SetConnectionPool(std::string name) {
  if (!sent_) pool_ = std::move(name);
}

WebRequest& WebRequest::Send() {
  if (sent_) return *this;
  // Set before submitting, so a second Send returns early and the settings are fixed by the time a
  // transport holds the request.
  sent_ = true;
  if (JarUrl::IsJarUrl(url_)) {
    JarRequests::Submit(shared_from_this());
    return *this;
  }
  HttpTransport::ForPool(pool_).Submit(shared_from_this());
  return *this;
}

void WebRequest::Abort() {
  if (!sent_ || isDone()) return;
  abortRequested_.store(true, std::memory_order_relaxed);
  HttpTransport::ForPool(pool_).Wake();
}

const std::string& WebRequest::error() const { return isDone() ? error_ : kEmpty; }
long WebRequest::responseCode() const { return isDone() ? responseCode_ : 0; }
const std::string& WebRequest::body() const { return isDone() ? body_ : kEmpty; }

std::size_t WebRequest::BodySize() const { return bodyReader_ ? bodyReadBytes_ : body_.size(); }

bool WebRequest::AppendBody(const char* data, std::size_t n) {
  if (!bodyReader_) {
    body_.append(data, n);
    return true;
  }
  // Counted before the reader runs, so BodySize includes a chunk the reader turns down. Nothing is
  // stored here, so body_ stays empty.
  bodyReadBytes_ += n;
  return bodyReader_(std::string_view(data, n));
}

void WebRequest::ReserveBody(std::size_t bytes) {
  if (!bodyReader_) {
    body_.reserve(bytes);
  } else if (bodyLength_) {
    bodyLength_(bytes);
  }
}

std::string WebRequest::GetResponseHeader(const std::string& name) const {
  if (!isDone()) return {};
  for (const auto& [key, value] : responseHeaders_) {
    // The first match wins when a header repeats; a missing header and an empty one both give an
    // empty string.
    if (EqualsNoCase(key, name)) return value;
  }
  return {};
}

float WebRequest::downloadProgress() const {
  if (isDone()) return 1.0f;
  const auto total = downloadTotal_.load(std::memory_order_relaxed);
  // -1 marks an unknown total; otherwise 256 of 1024 bytes gives 0.25, capped at 1.
  if (total <= 0) return -1.0f;
  return std::min(1.0f, static_cast<float>(downloaded_.load(std::memory_order_relaxed)) / static_cast<float>(total));
}

float WebRequest::uploadProgress() const {
  if (isDone()) return 1.0f;
  const auto total = uploadTotal_.load(std::memory_order_relaxed);
  // Unlike downloads, an unknown total reads as 0 rather than -1.
  if (total <= 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(uploaded_.load(std::memory_order_relaxed)) / static_cast<float>(total));
}

const char* ResultName(WebRequest::Result result) {
  switch (result) {
    case WebRequest::Result::InProgress: return "InProgress";
    case WebRequest::Result::Success: return "Success";
    case WebRequest::Result::ConnectionError: return "ConnectionError";
    case WebRequest::Result::ProtocolError: return "ProtocolError";
    case WebRequest::Result::DataProcessingError: return "DataProcessingError";
  }
  return "InProgress";
}

}  // namespace Engine
