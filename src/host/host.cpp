#include "host/host.h"

#include "cli/output.h"

namespace quorvel::host {

int run_host(std::string_view /*origin*/) {
  return cli::role_unavailable("the Native Messaging host");
}

}  // namespace quorvel::host
