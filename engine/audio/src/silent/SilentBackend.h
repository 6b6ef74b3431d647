#pragma once
// The output with no device: voices that render nothing. Sources keep their state anyway.
#include <memory>

#include "Backend.h"

namespace Engine::AudioBackend {

std::unique_ptr<Backend> MakeSilentBackend();

}  // namespace Engine::AudioBackend
