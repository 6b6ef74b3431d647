#include "ToolProcess.h"

#include <signal.h>

namespace HotTest {

int RunTool(const std::string& name, const std::vector<std::string>& args, std::string* output) {
  ChildProcess child(name, args);
  const int code = child.Wait();
  if (output) *output = child.output();
  return code;
}

ServeProcess::ServeProcess(const std::filesystem::path& root)
    // --quiet: nothing reads the server's output after the first line, and a log line per
    // request would fill the pipe and stop the server inside a large update.
    : process_("vorn-serve", {"--root", root.string(), "--port", "0", "--quiet"}) {
  // The first line names the port.
  const std::string marker = "listening on ";
  if (!process_.WaitForOutput(marker, 0, 30000)) return;
  const std::size_t at = process_.output().find(marker) + marker.size();
  if (!process_.WaitForOutput("\n", at, 30000)) return;
  url_ = process_.output().substr(at, process_.output().find('\n', at) - at);
}

ServeProcess::~ServeProcess() {
  process_.Signal(SIGTERM);
  process_.Wait();
}

}  // namespace HotTest
