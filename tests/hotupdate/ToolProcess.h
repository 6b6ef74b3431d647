#pragma once
// Runs the project's own tools from the build folder: vorn-pack to completion, vorn-serve as
// a child process on an ephemeral loopback port for the life of the object.
#include <filesystem>
#include <string>
#include <vector>

#include "../support/ChildProcess.h"

namespace HotTest {

using VornTest::ChildProcess;
using VornTest::ToolPath;  // <build>/bin/<name>

// Runs the tool with the arguments; returns its exit code and, in output, what it printed.
int RunTool(const std::string& name, const std::vector<std::string>& args, std::string* output = nullptr);

class ServeProcess {
 public:
  explicit ServeProcess(const std::filesystem::path& root);
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;
  const std::string& url() const { return url_; }  // "" when the server did not start

 private:
  ChildProcess process_;
  std::string url_;
};

}  // namespace HotTest
