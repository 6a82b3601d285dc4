// A tool as the server calls it. Its name and its parameters (type, bounds, required,
// description) are declared once, in its schema in the contract catalog, together with what
// the pre-check enforces of them; its handler is declared once, beside the handler's code, with
// QUORVEL_TOOL or QUORVEL_TOOL_READING_AFTER_CALL under the tool's name. The build makes the
// table that binds each catalog tool to its handler (a tool without one does not link); the
// catalog builds each tool's pre-check from its schema.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json.h"
#include "mcp/tools/arguments.h"
#include "wire/extension.h"

namespace quorvel::mcp {

struct Tool;

struct ToolHandler {
  // Maps the arguments (an object, pre-checked) and runs the tool.
  Expected<Json> (*run)(wire::Extension& extension, const Tool& tool, const Json& arguments);
};

// A callable tool of the catalog: one lookup by name finds its pre-check and its handler.
struct Tool {
  std::string name;
  Json input_schema;                  // as served
  std::vector<ArgumentCheck> checks;  // in the order they run
  const ToolHandler* handler = nullptr;
};

// The handler declared for the tool `name`, or nullptr; defined by the generated table.
[[nodiscard]] const ToolHandler* find_tool_handler(std::string_view name);

// The arguments of a tool that are read only after its first extension call: `read()` maps
// them when the handler asks, so that a fault among them shows only once that call succeeded.
template <typename T>
class AfterCall {
 public:
  AfterCall(Expected<T> (*map)(const Json&), const Json& arguments)
      : map_(map), arguments_(arguments) {}

  [[nodiscard]] Expected<T> read() const { return map_(arguments_); }

 private:
  Expected<T> (*map_)(const Json&);
  const Json& arguments_;
};

// A mapper takes the arguments, or the arguments and its tool's input schema (for rules the
// schema holds beyond the pre-check, such as those of an array's items).
template <auto Map>
auto map_arguments(const Tool& tool, const Json& arguments) {
  if constexpr (std::is_invocable_v<decltype(Map), const Json&, const Json&>) {
    return Map(arguments, tool.input_schema);
  } else {
    return Map(arguments);
  }
}

// The runner of a tool whose mapper is `Map` (arguments -> Expected<Params>) and whose handler
// is `Handle` (extension, Params, arguments -> Expected<Json>); the handler is given the
// arguments too, for what it reports as given (fingerprints, the reference).
template <auto Map, auto Handle>
Expected<Json> run_tool(wire::Extension& extension, const Tool& tool, const Json& arguments) {
  auto params = map_arguments<Map>(tool, arguments);
  if (!params) return pass_up(params);
  return Handle(extension, std::move(*params), arguments);
}

// The same for a tool that reads some arguments after its first extension call: `Handle`
// takes (extension, Params, AfterCall<Late>, arguments), `MapAfterCall` maps the late ones.
template <auto Map, auto MapAfterCall, auto Handle>
Expected<Json> run_tool_reading_after_call(wire::Extension& extension, const Tool& tool,
                                           const Json& arguments) {
  auto params = map_arguments<Map>(tool, arguments);
  if (!params) return pass_up(params);
  return Handle(extension, std::move(*params), AfterCall(MapAfterCall, arguments), arguments);
}

}  // namespace quorvel::mcp

// The handler of the catalog tool `name` (written as the identifier it is): `map` reads its
// arguments before anything is sent, `handle` runs it. Used inside namespace quorvel::mcp.
#define QUORVEL_TOOL(name, map, handle)           \
  namespace tools {                               \
  extern const ToolHandler name;                  \
  const ToolHandler name{&run_tool<map, handle>}; \
  }

// The handler of a tool whose arguments come in two phases: `map` before anything is sent,
// `map_after_call` once the handler's first extension call has succeeded.
#define QUORVEL_TOOL_READING_AFTER_CALL(name, map, map_after_call, handle)           \
  namespace tools {                                                                  \
  extern const ToolHandler name;                                                     \
  const ToolHandler name{&run_tool_reading_after_call<map, map_after_call, handle>}; \
  }
