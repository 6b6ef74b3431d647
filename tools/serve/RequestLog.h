#pragma once
// One line per request on stdout: method, path, status, bytes sent and milliseconds.
namespace httplib {
class Server;
}

namespace VornServe {

void AddRequestLog(httplib::Server& server);

}  // namespace VornServe
