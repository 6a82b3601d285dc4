#include "doctor/doctor.h"

#include "cli/output.h"

namespace quorvel::doctor {

int doctor_command(std::span<const std::string> /*args*/) {
  return cli::role_unavailable("the doctor report");
}

}  // namespace quorvel::doctor
