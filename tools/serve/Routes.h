#pragma once
#include <string>

namespace httplib {
class Server;
}

namespace VornServe {

struct Options {
  std::string root;      // --root: the update tree served under "/"
  std::string statsOut;  // --stats-out: JSON lines of received statistics reports ("" = print)
  int port = 0;          // --port: HTTP port (0 picks a free one and prints it)
  int echoPort = -1;     // --echo-port: game echo server port (-1 = off, 0 = pick a free one)
};

// Each group of routes adds itself to the server; each lives in its own file.
void AddUpdateRoutes(httplib::Server& server, const Options& options);  // update.cpp
void AddStatsRoutes(httplib::Server& server, const Options& options);   // stats.cpp

}  // namespace VornServe
