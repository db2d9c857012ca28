// The names of dynamic queues, as applications ask MQ for them: a prefix
// and an asterisk that MQ replaces with a unique part ("AMQ.*", MQ's
// default on distributed platforms). Reply queues are dynamic in most
// request/reply applications, so every requester would otherwise give its
// spans a name of their own.
#pragma once

#include <string>
#include <vector>

namespace halyard {

struct DynamicQueueTemplates {
  std::vector<std::string> templates;  // each a prefix and a final '*'
  // Lines for the log, each naming its key, for the templates refused.
  std::vector<std::string> problems;
};

// Checks each text: a prefix of 1 to 32 characters that a queue name may
// hold, then '*' (where MQ accepts the asterisk); "none" alone means no
// templates.
DynamicQueueTemplates read_dynamic_queue_templates(const std::string& key,
                                                   const std::vector<std::string>& texts);

}  // namespace halyard
