#pragma once
// Engine messages: SendMessage(objectName, method, text) from any thread. The message is
// queued and delivered on the main thread at the start of the next frame: the first active
// object named `objectName` gets it, and each of its components with a handler for
// `method` (Component::OnMessage) runs it, in component order. A message that finds no
// object or no handler is dropped with a warning in the log.

#include <string>

namespace Engine {

void SendMessage(std::string objectName, std::string method, std::string text = {});

}  // namespace Engine
