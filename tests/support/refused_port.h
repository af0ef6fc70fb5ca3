#pragma once
// A loopback port that refuses connections for as long as this lives: bound, never listening, so
// another test running at the same moment cannot take it (a port read off a closed probe can be
// handed out again before the test connects).

#include <QtGlobal>

#include <string>

namespace korvel::testing {

class RefusedPort {
 public:
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  quint16 port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string base() const;

 private:
  int fd_ = -1;
  quint16 port_ = 0;
};

}  // namespace korvel::testing
