#include <gtest/gtest.h>

#include <sstream>

#include "mq_ini.h"

namespace {

using corvane::check::read_ini_stanzas;

TEST(MqIni, ReadsStanzasAsMqWritesThem) {
  std::istringstream in(
      "#* queue manager configuration *#\n"
      "Log:\n"
      "   LogPrimaryFiles=3\n"
      "\n"
      "ApiExitLocal:\n"
      "   Name=corvane   ; ours\n"
      "   sequence = 100\n"
      "   Function=EntryPoint\n"
      "   Module=/opt/corvane/lib/corvane.so\n"
      "ApiExitLocal:\n"
      "   Name=other\n");
  const auto stanzas = read_ini_stanzas(in);
  ASSERT_EQ(stanzas.size(), 3u);
  EXPECT_EQ(stanzas[0].name, "Log");
  EXPECT_EQ(stanzas[1].name, "ApiExitLocal");
  EXPECT_EQ(stanzas[1].line, 5);
  EXPECT_EQ(stanzas[1].value("Name"), "corvane");  // the comment left out
  EXPECT_EQ(stanzas[1].value("Sequence"), "100");  // whatever the key's case
  EXPECT_EQ(stanzas[1].value("Module"), "/opt/corvane/lib/corvane.so");
  EXPECT_EQ(stanzas[2].value("Name"), "other");
  EXPECT_FALSE(stanzas[2].value("Module").has_value());
}

TEST(MqIni, LinesOutsideAStanzaAreLeftOut) {
  std::istringstream in("Name=orphan\nnot an attribute\n");
  EXPECT_TRUE(read_ini_stanzas(in).empty());
}

}  // namespace
