// The configuration file read by yaml-cpp.
//
// yaml-cpp's document shares what an alias names, and copying it into
// ConfigNode follows every alias: ten levels of ten aliases are ten
// billion values. So the file is read twice: first as yaml-cpp's stream
// of events, which builds nothing, counting what the copy would hold with
// every alias followed; only a file within the bounds is then loaded and
// copied.
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <sstream>
#include <vector>

#include "config/config_file.h"

namespace halyard {

const char* const kConfigFileSyntax = "YAML";

namespace {

int line_of(const YAML::Mark& mark) { return mark.is_null() ? 0 : mark.line + 1; }

// What the loader's copy of a value holds, every alias followed.
struct Cost {
  std::size_t values = 0;
  std::size_t text_bytes = 0;
};

// Counts the events of one document against the bounds and throws
// ConfigFileError, naming where, at the first it passes.
class CostCounter : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    value(mark, {1, 0}, anchor);
  }
  void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                const std::string& text) override {
    if (!frames_.empty() && frames_.back().is_map && frames_.back().expects_key) {
      frames_.back().key = text.substr(0, 64);
    }
    value(mark, {1, text.size()}, anchor);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    if (anchor >= anchors_.size() || !anchors_[anchor].complete) {
      // "&a [*a]": a value holding itself, which no copy can finish.
      refuse(mark, "an alias (*name) stands inside the value it names");
    }
    value(mark, anchors_[anchor].cost, 0);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, anchor, false);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, anchor, true);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    YAML::anchor_t anchor = 0;
    bool is_map = false;
    bool expects_key = true;  // a mapping's next value is a key
    std::size_t index = 0;    // a list's next item
    std::string key;          // a mapping's last key
    Cost cost{1, 0};          // the collection itself and what it holds so far
  };
  struct Anchor {
    bool complete = false;
    Cost cost;
  };

  void open(const YAML::Mark& mark, YAML::anchor_t anchor, bool is_map) {
    note_anchor(anchor);
    Frame frame;
    frame.anchor = anchor;
    frame.is_map = is_map;
    frames_.push_back(std::move(frame));
    if (static_cast<int>(frames_.size()) > kMaxConfigDepth) {
      refuse(mark, "lists and mappings are nested more than " + std::to_string(kMaxConfigDepth) +
                       " deep");
    }
    charge(mark, {1, 0});
  }

  void close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.anchor != 0) anchors_[frame.anchor] = {true, frame.cost};
    if (!frames_.empty()) {
      add_to(frames_.back(), frame.cost);
      step(frames_.back());
    }
  }

  // A value that is not a collection: a scalar, a null, an alias.
  void value(const YAML::Mark& mark, Cost cost, YAML::anchor_t anchor) {
    note_anchor(anchor);
    charge(mark, cost);
    if (anchor != 0) anchors_[anchor] = {true, cost};
    if (!frames_.empty()) {
      add_to(frames_.back(), cost);
      step(frames_.back());
    }
  }

  static void add_to(Frame& frame, Cost cost) {
    frame.cost.values += cost.values;
    frame.cost.text_bytes += cost.text_bytes;
  }

  static void step(Frame& frame) {
    if (frame.is_map) {
      frame.expects_key = !frame.expects_key;
    } else {
      ++frame.index;
    }
  }

  void note_anchor(YAML::anchor_t anchor) {
    if (anchor == 0) return;
    if (anchor >= anchors_.size()) anchors_.resize(anchor + 1);
    anchors_[anchor] = {};
  }

  void charge(const YAML::Mark& mark, Cost cost) {
    total_.values += cost.values;
    total_.text_bytes += cost.text_bytes;
    if (total_.values > kMaxConfigValues) {
      refuse(mark, "it holds more than " + std::to_string(kMaxConfigValues) +
                       " values once its aliases (*name) are followed");
    }
    if (total_.text_bytes > kMaxConfigTextBytes) {
      refuse(mark, "its texts pass " + std::to_string(kMaxConfigTextBytes / (1024 * 1024)) +
                       " MiB once its aliases (*name) are followed");
    }
  }

  // Where the reader is: "exit.destinations.off[2]".
  std::string where() const {
    std::string path;
    for (const Frame& frame : frames_) {
      if (&frame != &frames_.front() || frame.is_map) {
        if (frame.is_map) {
          if (!frame.key.empty()) path += (path.empty() ? "" : ".") + frame.key;
        } else {
          path += "[" + std::to_string(frame.index) + "]";
        }
      }
    }
    return path;
  }

  [[noreturn]] void refuse(const YAML::Mark& mark, const std::string& why) const {
    const std::string at = where();
    throw ConfigFileError(at.empty() ? why : at + ": " + why, line_of(mark));
  }

  std::vector<Frame> frames_;
  std::vector<Anchor> anchors_;
  Cost total_;
};

ConfigNode convert(const YAML::Node& node) {
  ConfigNode out;
  out.line = line_of(node.Mark());
  switch (node.Type()) {
    case YAML::NodeType::Undefined: out.kind = ConfigNode::Kind::kMissing; break;
    case YAML::NodeType::Null: out.kind = ConfigNode::Kind::kNull; break;
    case YAML::NodeType::Scalar:
      out.kind = ConfigNode::Kind::kScalar;
      out.text = node.Scalar();
      break;
    case YAML::NodeType::Sequence:
      out.kind = ConfigNode::Kind::kList;
      for (const auto& item : node) out.items.push_back(convert(item));
      break;
    case YAML::NodeType::Map:
      out.kind = ConfigNode::Kind::kMap;
      for (const auto& entry : node) {
        // A key that is no scalar (a list or mapping as a key) is of the
        // wrong shape for every setting: its text is empty.
        out.entries.push_back(
            {entry.first.IsScalar() ? entry.first.Scalar() : std::string(), convert(entry.second)});
      }
      break;
  }
  return out;
}

}  // namespace

ConfigNode read_config_file(const std::string& path) {
  const std::string text = read_config_text(path);
  try {
    // The first document, as YAML::Load reads it.
    std::istringstream events(text);
    YAML::Parser parser(events);
    CostCounter counter;
    parser.HandleNextDocument(counter);
    return convert(YAML::Load(text));
  } catch (const YAML::Exception& e) {
    throw ConfigFileError(e.msg, line_of(e.mark));
  }
}

}  // namespace halyard
