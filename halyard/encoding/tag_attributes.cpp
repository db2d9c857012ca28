#include "encoding/tag_attributes.h"

#include "encoding/span_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "tags/numeric_tags.h"
#include "text/same_bytes.h"

namespace halyard {

bool AttributeView::key_is(std::string_view key) const {
  if (key.size() != key_size()) return false;
  // Keys of one length mostly differ at their end, where the name is.
  if (!same_bytes(key.data() + (key.size() - name.size()), name.data(), name.size())) return false;
  if (prefix.empty()) return true;
  return key[prefix.size()] == '.' && same_bytes(key.data(), prefix.data(), prefix.size());
}

AttributeView view_of(const ResourceAttribute& attribute) {
  AttributeView view{{}, attribute.key, attribute.text, false};
  if (attribute.integer) {
    view.type = ValueType::kInt;
    view.integer = *attribute.integer;
  }
  return view;
}

namespace {

// The exit's tags whose values are numbers, in both tag formats, with the
// keys as they are read here: a native key under its object's name.
constexpr std::size_t kNumericKeyCount = 2 * common::kNumericTagCount;
constexpr std::size_t kNumericKeyRoom = 64;
struct NumericKeyText {
  std::array<std::array<char, kNumericKeyRoom>, kNumericKeyCount> text{};
  std::array<std::size_t, kNumericKeyCount> size{};
};
constexpr NumericKeyText make_numeric_key_text() {
  NumericKeyText keys;
  auto put = [&](std::size_t k, std::string_view prefix, std::string_view name) {
    std::size_t n = 0;
    for (char c : prefix) keys.text[k][n++] = c;
    if (!prefix.empty()) keys.text[k][n++] = '.';
    for (char c : name) keys.text[k][n++] = c;
    keys.size[k] = n;
  };
  for (std::size_t t = 0; t < common::kNumericTagCount; ++t) {
    put(t, common::kNativeCustomTags, common::kNumericTags[t].native);
    put(common::kNumericTagCount + t, {}, common::kNumericTags[t].messaging);
  }
  return keys;
}
constexpr NumericKeyText kNumericKeyText = make_numeric_key_text();
constexpr std::array<std::string_view, kNumericKeyCount> make_numeric_keys() {
  std::array<std::string_view, kNumericKeyCount> keys{};
  for (std::size_t k = 0; k < kNumericKeyCount; ++k) {
    keys[k] = std::string_view(kNumericKeyText.text[k].data(), kNumericKeyText.size[k]);
  }
  return keys;
}
constexpr std::array<std::string_view, kNumericKeyCount> kNumericKeys = make_numeric_keys();
static_assert(kNumericKeyCount <= 64, "one bit of a 64-bit mask each");

// Ids are 48 to 80 digits: compared 8 at a time.
bool all_zero_hex(std::string_view hex) {
  constexpr std::uint64_t kZeros = 0x3030303030303030;  // "00000000"
  std::size_t i = 0;
  for (std::uint64_t eight = 0; i + 8 <= hex.size(); i += 8) {
    std::memcpy(&eight, hex.data() + i, 8);
    if (eight != kZeros) return false;
  }
  for (; i < hex.size(); ++i) {
    if (hex[i] != '0') return false;
  }
  return true;
}

// The keys the derivation looks for, and what it finds for each: each
// name with its key, in one list.
#define HALYARD_WANTED_KEYS(X)                                          \
  X(kError, "error")                                                    \
  X(kNativeError, "sdk.custom.tags.error")                              \
  X(kOperationName, "messaging.operation.name")                         \
  X(kNativeOperation, "ibm-mq.operation")                               \
  X(kDestinationName, "messaging.destination.name")                     \
  X(kNativeQueue, "ibm-mq.queue")                                       \
  X(kMessageId, "messaging.ibmmq.mqmd.message_id")                      \
  X(kNativeMessageId, "sdk.custom.tags.MQMDMsgId")                      \
  X(kCorrelationId, "messaging.ibmmq.mqmd.correlation_id")              \
  X(kNativeCorrelId, "sdk.custom.tags.MQMDCorrelId")                    \
  X(kSystem, "messaging.system")                                        \
  X(kOperationType, "messaging.operation.type")                         \
  X(kMessageIdAttribute, "messaging.message.id")                        \
  X(kConversationId, "messaging.message.conversation_id")               \
  X(kEndpointId, "halyard.endpoint.id")                                 \
  X(kTags, "halyard.tags")                                              \
  X(kNativeDelivery, "ibm-mq.delivery")                                 \
  X(kQmgrHost, "messaging.ibmmq.qmgr.host")                             \
  X(kNativeManager, "ibm-mq.manager")                                   \
  X(kServerAddress, "server.address")                                   \
  X(kDataLength, "messaging.ibmmq.buffer_data_length")                  \
  X(kNativeDataLength, "sdk.custom.tags.generalDataLength")             \
  X(kBodySize, "messaging.message.body.size")                           \
  X(kReasonCode, "messaging.ibmmq.reason_code")                         \
  X(kNativeReasonCode, "sdk.custom.tags.generalReasonCode")             \
  X(kErrorType, "error.type")                                           \
  X(kApplName, "messaging.ibmmq.exit.appl_name")                        \
  X(kNativeApplName, "sdk.custom.tags.exitContextApplName")             \
  X(kChannelName, "messaging.ibmmq.exit.channel_name")                  \
  X(kNativeChannelName, "sdk.custom.tags.exitContextChannelName")       \
  X(kConnectionName, "messaging.ibmmq.exit.connection_name")            \
  X(kNativeConnectionName, "sdk.custom.tags.exitContextConnectionName") \
  X(kPeerService, "peer.service")                                       \
  X(kRedelivered, "messaging.ibmmq.redelivered")                        \
  X(kNativeRedelivered, "ibm-mq.redelivered")                           \
  X(kNativeTopic, "ibm-mq.topic")                                       \
  X(kGetQueue, "messaging.ibmmq.gmo.resolved_q_name")                   \
  X(kSubscriptionName, "messaging.destination.subscription.name")       \
  X(kNativeSubscription, "ibm-mq.subscription")                         \
  X(kBufferLength, "messaging.ibmmq.buffer_length")                     \
  X(kNativeBufferLength, "sdk.custom.tags.generalBufferLength")         \
  X(kProcessId, "messaging.ibmmq.exit.process_id")                      \
  X(kNativeProcessId, "sdk.custom.tags.exitContextProcessId")           \
  X(kCall, "messaging.ibmmq.call")                                      \
  X(kNativeCall, "ibm-mq.call")

enum Wanted {
#define HALYARD_WANTED_NAME(name, key) name,
  HALYARD_WANTED_KEYS(HALYARD_WANTED_NAME)
#undef HALYARD_WANTED_NAME
      kWantedCount
};
constexpr std::array<std::string_view, kWantedCount> kWantedKeys = {
#define HALYARD_WANTED_KEY(name, key) key,
    HALYARD_WANTED_KEYS(HALYARD_WANTED_KEY)
#undef HALYARD_WANTED_KEY
};

// The keys whose values the derivation only copies as they are (into an
// attribute, the span's owner or its facts), whose presence alone decides
// what it derives: a change of their values leaves the rest of what it
// made as it was. A data length's presence is its being a number, checked
// where it changes.
constexpr bool only_copied(std::uint8_t wanted) {
  switch (wanted) {
    case kOperationName:
    case kNativeOperation:
    case kDestinationName:
    case kNativeQueue:
    case kMessageId:
    case kNativeMessageId:
    case kDataLength:
    case kNativeDataLength:
    case kBufferLength:
    case kNativeBufferLength:
    case kChannelName:
    case kNativeChannelName: return true;
    default: return false;
  }
}
static_assert(kWantedCount <= 64, "one bit of a 64-bit mask each");

// The most attributes the derivation adds to a span's tags, the clock
// skew's, a subscription's name and the client's among them.
constexpr std::size_t kMostDerived = 21;

constexpr std::string_view kRenamedPeerService = "service.peer.name";
constexpr std::string_view kClockSkewKey = "halyard.clock_skew";

// The low-cardinality type of an MQ error: the reason's constant name from
// the error tag ("... reason '2085' ('MQRC_UNKNOWN_OBJECT_NAME')."), else
// the reason code, else "_OTHER" as the conventions say.
std::string_view error_type(std::string_view message, const AttributeView* reason) {
  const auto at = message.rfind("('MQRC_");
  if (at != std::string_view::npos) {
    const auto end = message.find('\'', at + 2);
    if (end != std::string_view::npos) return message.substr(at + 2, end - at - 2);
  }
  if (reason != nullptr && !reason->value.empty()) return reason->value;
  return "_OTHER";
}

// Every attribute is looked up among the numeric and the wanted keys, so
// most lookups must be settled by one table read and a match by a single
// comparison: a small hash of a key's length and two of its last
// characters picks the candidates (a bit each) among both lists.
constexpr std::size_t kKeySlots = 256;
constexpr std::size_t key_slot(std::size_t size, char last, char third_last) {
  return (size * 31 + static_cast<unsigned char>(last) * 7 +
          static_cast<unsigned char>(third_last)) %
         kKeySlots;
}
constexpr std::size_t key_slot(std::string_view key) {
  return key_slot(key.size(), key.back(), key[key.size() - 3]);
}
struct KeyCandidates {
  std::uint64_t numeric = 0;
  std::uint64_t wanted = 0;
};
constexpr std::array<KeyCandidates, kKeySlots> make_key_slots() {
  std::array<KeyCandidates, kKeySlots> slots{};
  for (std::size_t k = 0; k < kNumericKeys.size(); ++k) {
    slots[key_slot(kNumericKeys[k])].numeric |= std::uint64_t{1} << k;
  }
  for (std::size_t k = 0; k < kWantedCount; ++k) {
    slots[key_slot(kWantedKeys[k])].wanted |= std::uint64_t{1} << k;
  }
  return slots;
}
constexpr std::array<KeyCandidates, kKeySlots> kKeySlotsTable = make_key_slots();

// The i-th character from the end (1 is the last) of prefix + "." + name.
char key_char_from_end(const AttributeView& attribute, std::size_t i) {
  if (i <= attribute.name.size()) return attribute.name[attribute.name.size() - i];
  i -= attribute.name.size();
  if (i == 1) return '.';
  return attribute.prefix[attribute.prefix.size() - (i - 1)];
}

// A numeric key's text becomes its number when it is a whole decimal
// number; anything else stays the text it was.
void type_number(AttributeView& attribute) {
  if (attribute.type != ValueType::kString || attribute.value.empty()) return;
  const std::string_view text = attribute.value;
  // The exit's numbers are short (codes, lengths, options): read here
  // digit by digit; longer ones, where a 64-bit number may overflow, by
  // from_chars.
  constexpr std::size_t kSureDigits = 18;
  const bool negative = text[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  if (text.size() > first && text.size() - first <= kSureDigits) {
    std::int64_t number = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
      const auto digit = static_cast<unsigned>(text[i] - '0');
      if (digit > 9) return;
      number = number * 10 + static_cast<std::int64_t>(digit);
    }
    attribute.type = ValueType::kInt;
    attribute.integer = negative ? -number : number;
    return;
  }
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc() && end == text.data() + text.size()) {
    attribute.type = ValueType::kInt;
    attribute.integer = number;
  }
}

// A value that says nothing: empty or blank (a reply-to queue that was not
// given, the channel of a local connection), or an id of only zeros (MQ's
// "none" for correlation, group and security ids; no other tag is 32 or
// more zeros). Most values are settled by their first character.
bool says_nothing(const AttributeView& attribute) {
  if (attribute.type != ValueType::kString) return false;
  const std::string_view value = attribute.value;
  if (value.empty()) return true;
  const char first = value[0];
  if (first == ' ' || first == '\t') {
    return value.find_first_not_of(" \t") == std::string_view::npos;
  }
  return first == '0' && value.size() >= 32 && all_zero_hex(value);
}

// A key of MQ's own (messaging.ibmmq.*) or of the native tag format
// (ibm-mq.*, sdk.custom.tags.*), which only readers of this system know.
bool system_specific(const AttributeView& attribute) {
  const std::string_view first = attribute.prefix.empty() ? attribute.name : attribute.prefix;
  return first.starts_with("messaging.ibmmq") || first.starts_with("ibm-mq") ||
         first.starts_with("sdk.custom.tags");
}

// What the derivation makes of a key: one table read picks the few keys
// it may be, and a comparison settles each.
KeyClass classify_key(const AttributeView& attribute) {
  KeyClass what;
  const std::size_t size = attribute.key_size();
  if (size < 3) return what;  // every key looked for is longer
  const KeyCandidates& candidates = kKeySlotsTable[key_slot(size, key_char_from_end(attribute, 1),
                                                            key_char_from_end(attribute, 3))];
  for (std::uint64_t numeric = candidates.numeric; numeric != 0; numeric &= numeric - 1) {
    if (attribute.key_is(kNumericKeys[static_cast<std::size_t>(std::countr_zero(numeric))])) {
      what.numeric = true;
      break;
    }
  }
  for (std::uint64_t wanted = candidates.wanted; wanted != 0; wanted &= wanted - 1) {
    const auto k = static_cast<std::size_t>(std::countr_zero(wanted));
    if (attribute.key_is(kWantedKeys[k])) {
      what.wanted = static_cast<std::uint8_t>(k);
      break;
    }
  }
  return what;
}

// What the derivation makes of a known shape's key, worked out the first
// time it is asked.
const KeyClass& class_of(const DocumentKey& key) {
  if (!key.classified) {
    AttributeView attribute;
    attribute.prefix = key.prefix;
    attribute.name = key.name;
    key.what = classify_key(attribute);
    key.classified = true;
  }
  return key.what;
}

}  // namespace

SpanDetails::SpanDetails() {
  for (std::size_t k = 0; k < kWantedCount; ++k) derived_keys_[k].name = kWantedKeys[k];
}

void SpanDetails::read(const SpanData& span) {
  static_assert(kWantedCount == kWantedKeyCount);
  attributes_.clear();
  texts_.clear();
  error_ = nullptr;
  facts_ = {};
  tags_readable_ = true;
  known_ = false;
  derived_previous_ = 0;
  derived_changes_.clear();
  if (!span.tags.empty()) {
    if (reader_.read_known(span.tags, known_document_)) {
      plan_ = &plan_for(known_document_);
      // Within the attribute limits, whatever the values.
      if (take_known_ && plan_->usable && rules_.value_length_limit == kNoLengthLimit &&
          known_document_.keys.size() + kMostDerived <= rules_.count_limit) {
        known_ = true;
        derive_known(span);
        keep_start_before_end(span);
        shown_ = attributes_.size();
        return;
      }
      TagDocumentReader::append_attributes(known_document_, attributes_);
    } else if (!reader_.read_unknown(attributes_, texts_)) {
      attributes_.clear();
      tags_readable_ = false;
    }
  }
  derive(span);
  keep_start_before_end(span);
  limit();
}

// A get span starts when its put started by the sending host's clock and
// ends by the getting host's: with clocks apart by more than the message's
// time in MQ it would end before it starts, which OTLP readers refuse or
// draw wrongly. It starts at its end instead, and says by how much the
// clocks disagreed (the metrics count it as well).
void SpanDetails::keep_start_before_end(const SpanData& span) {
  start_micros_ = span.start_micros;
  if (span.end_micros >= span.start_micros) return;
  start_micros_ = span.end_micros;
  AttributeView skew{{}, kClockSkewKey, {}, true, ValueType::kDouble};
  skew.real = static_cast<double>(span.start_micros - span.end_micros) / 1e6;
  attributes_.push_back(skew);
  // A list no other derivation made: the encoders write it afresh, and no
  // later one is written as a change of it.
  derived_previous_ = 0;
  derived_changes_.clear();
  derived_number_ = ++derived_count_;
}

SpanDetails::KnownShapePlan& SpanDetails::plan_for(const KnownDocument& known) {
  KnownShapePlan& plan = plans_[known.shape];
  if (plan.learnt == known.learnt) return plan;
  plan = {};
  plan.learnt = known.learnt;
  plan.usable = true;
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < known.keys.size(); ++i) {
    const std::uint8_t wanted = class_of(known.keys[i]).wanted;
    if (wanted == KeyClass::kNotWanted) continue;
    const std::uint64_t bit = std::uint64_t{1} << wanted;
    if ((seen & bit) != 0) plan.usable = false;  // which one is found depends on the values
    seen |= bit;
    plan.wanted.emplace_back(wanted, static_cast<std::uint16_t>(i));
    if (wanted == kPeerService) plan.peer_service = i;
    if (wanted == kError) plan.plain_error = i;
  }
  plan.views.resize(plan.wanted.size());
  plan.kept.resize(plan.wanted.size());
  return plan;
}

bool SpanDetails::tag_of_known(std::size_t i, AttributeView& attribute) const {
  const DocumentKey& key = known_document_.keys[i];
  attribute = {key.prefix, key.name, known_document_.value(i), true};
  attribute.known = &key;
  if (!rules_.as_written && says_nothing(attribute)) return false;
  if (key.what.numeric) type_number(attribute);
  return true;
}

bool SpanDetails::known_tag(std::size_t i, AttributeView& attribute) const {
  if (!rules_.as_written && i == plan_->plain_error) return false;
  if (!tag_of_known(i, attribute)) return false;
  if (!rules_.as_written && i == plan_->peer_service) {
    attribute.prefix = {};
    attribute.name = kRenamedPeerService;
    attribute.known = nullptr;
  }
  return true;
}

void SpanDetails::derive_known(const SpanData& span) {
  name_ = span.name;
  KnownShapePlan& plan = *plan_;
  const KnownDocument& known = known_document_;
  // The tags looked for as they were in the shape's document before,
  // while this one's text is that one's in the same place: only those
  // that changed are made again.
  const bool again = plan.document != 0 && plan.document == known.previous && !known.moved;
  // Whether the shape's last derivation still holds: every tag it read
  // that changed is one whose value it only copies, and which is still
  // kept. The bits of changed are the views made again.
  bool bytes_only = again && plan.wanted.size() <= 64;
  std::uint64_t changed = 0, lengths = 0;
  std::size_t next_change = 0;
  for (std::size_t j = 0; j < plan.wanted.size(); ++j) {
    const std::uint16_t place = plan.wanted[j].second;
    if (again) {
      while (next_change < known.changes.size() && known.changes[next_change] < place) {
        ++next_change;
      }
      if (next_change == known.changes.size() || known.changes[next_change] != place) continue;
    }
    const bool was_kept = plan.kept[j] != 0;
    plan.kept[j] = tag_of_known(place, plan.views[j]);
    if (again) {
      if (j < 64) changed |= std::uint64_t{1} << j;
      const std::uint8_t wanted = plan.wanted[j].first;
      // A put's body is its buffer, a get's the data MQ returned.
      const bool body_length = span.kind == SPAN_KIND_PUT
                                   ? wanted == kBufferLength || wanted == kNativeBufferLength
                                   : wanted == kDataLength || wanted == kNativeDataLength;
      if (j < 64 && body_length) {
        lengths |= std::uint64_t{1} << j;
      }
      if (was_kept != (plan.kept[j] != 0) || !only_copied(plan.wanted[j].first)) {
        bytes_only = false;
      }
    }
  }
  plan.document = known.number;
  if (bytes_only && derive_again(span, plan, changed, lengths)) return;
  std::array<const AttributeView*, kWantedCount> found{};
  for (std::size_t j = 0; j < plan.wanted.size(); ++j) {
    if (plan.kept[j]) found[plan.wanted[j].first] = &plan.views[j];
  }
  // Every tag of a known shape is safe; what the derivation takes from
  // the tags comes from kept ones.
  copies_.clear();
  derive_from(span, found.data(), true);
  keep_derived(span, plan);
}

bool SpanDetails::derive_again(const SpanData& span, KnownShapePlan& plan, std::uint64_t changed,
                               std::uint64_t lengths) {
  KnownShapePlan::Derived& last = plan.derived;
  // The derivation reads the span's kind and endpoint id too, and with
  // templates of dynamic queues its destination's name.
  // A managed subscription's queue is named by what its values say.
  if (last.number == 0 || !rules_.dynamic_queues.empty() || span.kind != last.kind ||
      span.endpoint_id != last.endpoint || last.facts.managed) {
    return false;
  }
  // A data length that changed is the body's size still, or it may have
  // become one.
  std::uint64_t copied = 0;
  for (const auto& copy : last.copies) copied |= std::uint64_t{1} << copy.second;
  if ((lengths & ~copied) != 0) return false;
  derived_changes_.clear();
  for (const auto& [place, view] : last.copies) {
    if ((changed >> view & 1) == 0) continue;
    AttributeView& attribute = last.attributes[place];
    if (place == last.body_size) {
      if (plan.views[view].type != ValueType::kInt) return false;
      attribute = body_size_of(plan.views[view]);
    } else {
      attribute.value = plan.views[view].value;
    }
    derived_changes_.push_back(place);
  }
  if (last.endpoint_id != SIZE_MAX) last.attributes[last.endpoint_id].value = span.endpoint_id;
  attributes_.assign(last.attributes.begin(), last.attributes.end());
  facts_ = last.facts;
  owner_ = last.owner;
  otlp_kind_ = last.otlp_kind;
  links_to_parent_ = last.links_to_parent;
  if (last.error) {
    error_storage_ = *last.error;
    error_ = &error_storage_;
  }
  derived_previous_ = last.number;
  last.number = derived_number_ = ++derived_count_;
  return true;
}

void SpanDetails::keep_derived(const SpanData& span, KnownShapePlan& plan) {
  KnownShapePlan::Derived& last = plan.derived;
  last.attributes.assign(attributes_.begin(), attributes_.end());
  last.copies.assign(copies_.begin(), copies_.end());
  last.body_size = last.endpoint_id = SIZE_MAX;
  for (std::size_t a = 0; a < attributes_.size(); ++a) {
    if (attributes_[a].known == &derived_keys_[kBodySize]) last.body_size = a;
    if (attributes_[a].known == &derived_keys_[kEndpointId]) last.endpoint_id = a;
    // The client's id is text the derivation made, which the next
    // derivation of any shape makes anew: the shape keeps its own.
    if (!client_id_.empty() && attributes_[a].value.data() == client_id_.data()) {
      last.client_id = client_id_;
      last.attributes[a].value = last.client_id;
    }
  }
  last.kind = span.kind;
  last.endpoint.assign(span.endpoint_id);
  last.facts = facts_;
  last.owner = owner_;
  last.error.reset();
  if (error_ != nullptr) last.error = *error_;
  last.otlp_kind = otlp_kind_;
  last.links_to_parent = links_to_parent_;
  derived_previous_ = 0;
  derived_changes_.clear();
  last.number = derived_number_ = ++derived_count_;
}

AttributeView SpanDetails::body_size_of(const AttributeView& length) const {
  AttributeView size = length;
  size.prefix = {};
  size.name = kWantedKeys[kBodySize];
  size.known = &derived_keys_[kBodySize];
  return size;
}

void SpanDetails::limit() {
  // Over the count limit, the attributes any reader knows (the
  // conventions') are kept before MQ's own and the earlier tracer's.
  if (attributes_.size() > rules_.count_limit) {
    std::stable_partition(attributes_.begin(), attributes_.end(),
                          [](const AttributeView& a) { return !system_specific(a); });
  }
  shown_ = std::min(attributes_.size(), rules_.count_limit);
  if (rules_.value_length_limit == kNoLengthLimit) return;
  for (std::size_t i = 0; i < shown_; ++i) {
    AttributeView& attribute = attributes_[i];
    if (attribute.type != ValueType::kString) continue;
    // Characters, not bytes: a cut never splits one.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < attribute.value.size(); ++at) {
      if ((static_cast<unsigned char>(attribute.value[at]) & 0xC0) == 0x80) continue;
      if (characters++ == rules_.value_length_limit) {
        attribute.value = attribute.value.substr(0, at);
        break;
      }
    }
  }
}

void SpanDetails::derive(const SpanData& span) {
  // Room for what is added, so that pointers into the list stay valid.
  attributes_.reserve(attributes_.size() + kMostDerived);
  name_ = span.name;
  // One pass gives the tags that are numbers by nature (lengths, codes,
  // options, ids of processes) but are written as texts their number's
  // type, and finds every key the derivation needs (the first of each).
  // Unless kept as written, what says nothing is left out in the same
  // pass: the list closes up behind it.
  std::array<const AttributeView*, kWantedCount> found{};
  const bool tidy = !rules_.as_written;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < attributes_.size(); ++i) {
    if (tidy && says_nothing(attributes_[i])) continue;
    if (kept != i) attributes_[kept] = attributes_[i];
    AttributeView& attribute = attributes_[kept++];
    // A key of a known document shape is classified once.
    const KeyClass what =
        attribute.known != nullptr ? class_of(*attribute.known) : classify_key(attribute);
    if (what.numeric) type_number(attribute);
    if (what.wanted != KeyClass::kNotWanted && found[what.wanted] == nullptr) {
      found[what.wanted] = &attribute;
      // The plain error tag is the span's status message, and error.type
      // its kind: an attribute too would say it a third time.
      if (tidy && what.wanted == kError) {
        plain_error_ = attribute;
        found[kError] = &plain_error_;
        --kept;
      }
    }
  }
  attributes_.resize(kept);
  // Names the semantic conventions have since replaced, under their
  // current ones.
  if (tidy && found[kPeerService] != nullptr) {
    AttributeView* renamed =
        &attributes_[static_cast<std::size_t>(found[kPeerService] - attributes_.data())];
    renamed->prefix = {};
    renamed->name = kRenamedPeerService;
    renamed->known = nullptr;
  }
  const bool tags_safe = !attributes_.empty() && attributes_.front().safe;
  derive_from(span, found.data(), tags_safe);
}

// Of a known shape, which attributes copy which of the plan's views.
void SpanDetails::note_copy(const AttributeView* copied) {
  if (!known_ || plan_ == nullptr || plan_->views.empty()) return;
  const AttributeView* const views = plan_->views.data();
  if (copied < views || copied >= views + plan_->views.size()) return;
  copies_.emplace_back(static_cast<std::uint16_t>(attributes_.size() - 1),
                       static_cast<std::uint16_t>(copied - views));
}

// Derived attributes never replace what the exit said.
void SpanDetails::add_derived(const AttributeView* const* found, std::uint8_t key,
                              std::string_view value, bool safe, const AttributeView* copied) {
  if (found[key] != nullptr) return;
  attributes_.push_back({{}, kWantedKeys[key], value, safe});
  attributes_.back().known = &derived_keys_[key];
  if (copied != nullptr) note_copy(copied);
}

// The kind of operation, and with it the OTLP kind: what the exit said (a
// consumer function's delivery is "process"), else by the span.
std::string_view SpanDetails::derive_kind(const SpanData& span, const AttributeView* const* found) {
  std::string_view operation_type = span.kind == SPAN_KIND_PUT ? "send" : "receive";
  if (found[kOperationType] != nullptr) {
    operation_type = found[kOperationType]->value;
  } else if (found[kNativeDelivery] != nullptr && found[kNativeDelivery]->value == "callback") {
    operation_type = "process";
  }
  links_to_parent_ = span.kind != SPAN_KIND_PUT;
  otlp_kind_ = span.kind == SPAN_KIND_PUT                          ? kOtlpKindProducer
               : operation_type == "process"                       ? kOtlpKindConsumer
               : rules_.receive_kind == ReceiveSpanKind::kConsumer ? kOtlpKindConsumer
                                                                   : kOtlpKindClient;
  return operation_type;
}

// The error's low-cardinality type, and the error itself, kept apart from
// the list, which may still grow.
void SpanDetails::derive_error(const AttributeView* const* found, std::string_view message,
                               bool tags_safe) {
  const AttributeView* reason =
      found[kReasonCode] != nullptr ? found[kReasonCode] : found[kNativeReasonCode];
  const std::string_view type = error_type(message, reason);
  add_derived(found, kErrorType, type, tags_safe && (reason == nullptr || reason->safe));
  facts_.error_type = found[kErrorType] != nullptr ? found[kErrorType]->value : type;
}

void SpanDetails::derive_from(const SpanData& span, const AttributeView* const* found,
                              bool tags_safe) {
  auto first_of = [&](Wanted a, Wanted b) { return found[a] != nullptr ? found[a] : found[b]; };
  const AttributeView* error = first_of(kError, kNativeError);
  auto value_of = [](const AttributeView* attribute) {
    return attribute != nullptr ? attribute->value : std::string_view();
  };
  owner_ = {value_of(first_of(kApplName, kNativeApplName)),
            value_of(first_of(kChannelName, kNativeChannelName)),
            value_of(first_of(kConnectionName, kNativeConnectionName))};
  const std::string_view operation_type = derive_kind(span, found);

  // The queue manager's host: its own tag, or "QM@host".
  std::string_view server;
  if (found[kQmgrHost] != nullptr) {
    server = found[kQmgrHost]->value;
  } else if (const AttributeView* manager = found[kNativeManager]) {
    const auto at = manager->value.rfind('@');
    if (at != std::string_view::npos) server = manager->value.substr(at + 1);
  }
  const bool server_safe = found[kQmgrHost] != nullptr        ? found[kQmgrHost]->safe
                           : found[kNativeManager] != nullptr ? found[kNativeManager]->safe
                                                              : true;
  const AttributeView* body_length = span.kind == SPAN_KIND_PUT
                                         ? first_of(kBufferLength, kNativeBufferLength)
                                         : first_of(kDataLength, kNativeDataLength);
  if (body_length != nullptr &&
      (body_length->type != ValueType::kInt || found[kBodySize] != nullptr)) {
    body_length = nullptr;
  }

  // The values the derived attributes copy, taken before the list grows.
  std::array<std::string_view, 5> values{};
  std::size_t v = 0;
  const AttributeView* operation = first_of(kOperationName, kNativeOperation);
  // A topic by its string where the exit names one, else the queue.
  const AttributeView* destination = found[kDestinationName] != nullptr
                                         ? found[kDestinationName]
                                         : first_of(kNativeTopic, kNativeQueue);
  const AttributeView* queue = first_of(kGetQueue, kNativeQueue);
  const AttributeView* subscription = found[kNativeSubscription];
  const AttributeView* message_id = first_of(kMessageId, kNativeMessageId);
  const AttributeView* correl_id = first_of(kCorrelationId, kNativeCorrelId);
  if (operation != nullptr) values[v++] = operation->value;
  if (destination != nullptr) values[v++] = destination->value;
  if (message_id != nullptr) values[v++] = message_id->value;
  if (correl_id != nullptr) values[v++] = correl_id->value;
  if (error != nullptr) values[v++] = error->value;
  const std::string_view queue_name = queue != nullptr ? queue->value : std::string_view();
  const AttributeView* const subscription_view = subscription;
  const std::string_view subscription_name =
      subscription != nullptr ? subscription->value : std::string_view();
  v = 0;
  add_derived(found, kSystem, "ibmmq", true);
  add_derived(found, kOperationType, operation_type, true);
  if (operation != nullptr) add_derived(found, kOperationName, values[v++], tags_safe, operation);
  if (destination != nullptr) {
    const std::string_view name = values[v++];
    add_derived(found, kDestinationName, name, tags_safe, destination);
    facts_.destination = name;
    if (!rules_.dynamic_queues.empty()) mark_dynamic_queue(span, name);
    if (span.kind != SPAN_KIND_PUT && facts_.destination_template.empty()) {
      mark_managed_queue(span, queue_name.empty() ? name : queue_name, name);
    }
  }
  if (subscription_view != nullptr) {
    add_derived(found, kSubscriptionName, subscription_name, tags_safe, subscription_view);
  }
  if (message_id != nullptr) {
    add_derived(found, kMessageIdAttribute, values[v++], tags_safe, message_id);
  }
  if (correl_id != nullptr) {
    const std::string_view value = values[v++];
    if (!all_zero_hex(value)) add_derived(found, kConversationId, value, tags_safe);
  }
  if (!server.empty()) add_derived(found, kServerAddress, server, server_safe);
  derive_client(first_of(kConnectionName, kNativeConnectionName),
                first_of(kApplName, kNativeApplName), first_of(kProcessId, kNativeProcessId));
  if (body_length != nullptr) {
    attributes_.push_back(body_size_of(*body_length));
    note_copy(body_length);
  }
  facts_.operation_name = operation != nullptr ? operation->value : std::string_view();
  facts_.operation_type = operation_type;
  facts_.server_address = server;
  facts_.redelivered = found[kRedelivered] != nullptr || found[kNativeRedelivered] != nullptr;
  facts_.call = value_of(first_of(kCall, kNativeCall));
  if (error != nullptr) derive_error(found, values[v], tags_safe);
  if (!span.endpoint_id.empty()) add_derived(found, kEndpointId, span.endpoint_id, false);
  if (!tags_readable_) add_derived(found, kTags, span.tags, false);
  if (error != nullptr) {
    error_storage_ = {{}, "error", values[v++], tags_safe};
    error_ = &error_storage_;
  }
}

// The application's side of the connection. A connection name is always
// a client's: MQ runs this exit in the queue manager's processes (a
// client's MQ library has no exit properties, which the exit needs), and
// there the channel's connection name is its partner's address, "host" or
// "host(port)". The queue manager's own port is nowhere in what the exit
// sees, so server.port is not made up. The client's id is the
// application's name with where it runs: its connection name, else the
// local process.
void SpanDetails::derive_client(const AttributeView* connection, const AttributeView* appl,
                                const AttributeView* process) {
  std::string_view address;
  std::string_view port;
  if (connection != nullptr) {
    address = connection->value.substr(0, connection->value.find(','));
    const auto open = address.rfind('(');
    if (open != std::string_view::npos && address.ends_with(')')) {
      port = address.substr(open + 1, address.size() - open - 2);
      address = address.substr(0, open);
    }
    while (!address.empty() && address.back() == ' ') address.remove_suffix(1);
    while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
  }
  if (!address.empty()) {
    attributes_.push_back({{}, "client.address", address, connection->safe});
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (!port.empty() && error == std::errc() && end == port.data() + port.size() && number > 0 &&
        number <= 65535) {
      attributes_.push_back({{}, "client.port", port, true, ValueType::kInt, number});
    }
  }
  if (appl == nullptr) return;
  const std::string_view where = !address.empty()     ? connection->value
                                 : process != nullptr ? process->value
                                                      : std::string_view();
  if (where.empty()) return;
  client_id_.assign(appl->value);
  client_id_ += '@';
  client_id_ += where;
  attributes_.push_back({{},
                         "messaging.client.id",
                         client_id_,
                         appl->safe && (!address.empty() ? connection->safe : process->safe)});
}

// A managed subscription's queue: its name MQ made, and a non-durable one
// goes with its subscription. Named by its topic where the exit knew it,
// else by the template MQ makes such queues from
// (SYSTEM.MANAGED.NDURABLE.*), as dynamic queues are.
bool managed_queue_template(std::string_view queue, std::string& name_template) {
  if (!queue.starts_with(kManagedQueuePrefix)) return false;
  name_template.assign(queue.substr(0, queue.rfind('.') + 1));
  name_template += '*';
  return true;
}

void SpanDetails::mark_managed_queue(const SpanData& span, std::string_view queue,
                                     std::string_view destination) {
  constexpr std::string_view kNonDurable = "SYSTEM.MANAGED.NDURABLE.";
  if (!queue.starts_with(kManagedQueuePrefix)) return;
  facts_.managed = true;
  if (queue.starts_with(kNonDurable)) {
    attributes_.push_back(
        {{}, "messaging.destination.temporary", "true", true, ValueType::kBool, 1});
  }
  attributes_.push_back({{}, "messaging.destination.anonymous", "true", true, ValueType::kBool, 1});
  if (destination != queue) return;
  managed_queue_template(queue, managed_template_);
  // Queue names need no escaping, nor does the template made of one.
  attributes_.push_back({{}, "messaging.destination.template", managed_template_, true});
  facts_.destination_template = managed_template_;
  name_by_template(span, queue, managed_template_);
}

// "PUT AMQ.5E8B4C4F20010B04" becomes "PUT AMQ.*": a span named after a
// queue MQ named is named after the template instead.
void SpanDetails::name_by_template(const SpanData& span, std::string_view queue,
                                   std::string_view name_template) {
  const std::string_view name = span.name;
  if (name.size() > queue.size() && name.ends_with(queue) &&
      name[name.size() - queue.size() - 1] == ' ') {
    renamed_.assign(name.substr(0, name.size() - queue.size()));
    renamed_ += name_template;
    name_ = renamed_;
  }
}

void SpanDetails::mark_dynamic_queue(const SpanData& span, std::string_view destination) {
  for (const std::string& name_template : rules_.dynamic_queues) {
    const std::string_view prefix(name_template.data(), name_template.size() - 1);
    if (destination.size() <= prefix.size() || !destination.starts_with(prefix)) continue;
    // Templates hold only the characters of queue names: nothing to escape.
    attributes_.push_back({{}, "messaging.destination.template", name_template, true});
    facts_.destination_template = name_template;
    attributes_.push_back(
        {{}, "messaging.destination.temporary", "true", true, ValueType::kBool, 1});
    attributes_.push_back(
        {{}, "messaging.destination.anonymous", "true", true, ValueType::kBool, 1});
    name_by_template(span, destination, name_template);
    return;
  }
}

}  // namespace halyard
