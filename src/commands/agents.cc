// The brain's background agents and the policy of what AI apps may do through Norva's MCP
// server. The bodies live with the stores they edit (brain/agents.h, brain/mcp_policy.h).

#include "brain/agents.h"

#include <string>
#include <vector>

#include "brain/mcp_policy.h"
#include "ipc/command.h"

namespace commands {
namespace {

using ipc::Runner;

// Each constant here ties a command name to a short lambda that hands its arguments to a function
// in brain and returns that function's answer, so no state is kept in between. The objects have
// namespace scope and are built during static initialization, with no call from elsewhere in these
// lines.
const ipc::Registration list_agents_command{
    ipc::task("list_agents", Runner::off_thread, [] { return brain::list_agents(); })};

const ipc::Registration set_agent_command{
    ipc::task("set_agent", Runner::off_thread, {"id", "on"},
              [](std::string id, bool on) { return brain::set_agent(id, on); })};

const ipc::Registration set_agent_rules_command{
    ipc::task("set_agent_rules", Runner::off_thread, {"id", "custom"},
              [](std::string id, std::vector<std::string> custom) {
                return brain::set_agent_rules(id, custom);
              })};

// The names in braces pair with the lambda's parameters by position, so "ruleId" arrives as
// `rule`; reorder both together, since two strings swapped would still compile.
const ipc::Registration set_agent_rule_enabled_command{
    ipc::task("set_agent_rule_enabled", Runner::off_thread, {"id", "ruleId", "enabled"},
              [](std::string id, std::string rule, bool enabled) {
                return brain::set_agent_rule_enabled(id, rule, enabled);
              })};

const ipc::Registration delete_agent_rule_command{
    ipc::task("delete_agent_rule", Runner::off_thread, {"id", "ruleId"},
              [](std::string id, std::string rule) { return brain::delete_agent_rule(id, rule); })};

const ipc::Registration get_mcp_policy_command{
    ipc::task("get_mcp_policy", Runner::off_thread, [] { return brain::get_mcp_policy(); })};

// Uses off_thread_result because the body returns a Result, which can carry "Unknown action."; the
// other bodies return plain Json. The single "args" value must be an object, or
// ArgReader<McpAction> reports a type mismatch before from_json runs.
const ipc::Registration set_mcp_policy_command{
    ipc::task("set_mcp_policy", Runner::off_thread_result, {"args"},
              [](brain::McpAction args) { return brain::set_mcp_policy(args); })};

}  // namespace
}  // namespace commands
