#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "config/config_loader.h"
#include "installed_exit.h"

namespace {

using halyard::load_options;
using halyard::LoadedOptions;
using testing::HasSubstr;

class Config : public testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::make_temp_directory("halyard-config-"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    std::ofstream(path) << text;
    return path.string();
  }

  LoadedOptions load(std::map<std::string, std::string> env,
                     const std::string& library_directory = "") {
    env_ = std::move(env);
    return load_options(
        [this](const char* name) -> const char* {
          const auto it = env_.find(name);
          return it == env_.end() ? nullptr : it->second.c_str();
        },
        library_directory);
  }

  std::filesystem::path dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(Config, DefaultsNeedNoFile) {
  const auto loaded = load({{"MERIDOX_IBMMQ_TRACE_DIR", "/var/trace"}});
  EXPECT_TRUE(loaded.problems.empty());
  const auto& o = loaded.options;
  EXPECT_EQ(o.exit.span_format, 2);  // messaging: OpenTelemetry-shaped spans
  EXPECT_EQ(o.exit.log_level, 1);
  EXPECT_EQ(o.exit.default_trace_level, 3);
  EXPECT_TRUE(o.exit.pubsub_support);
  EXPECT_FALSE(o.exit.host_name.empty());
  EXPECT_FALSE(o.exit.headers_to_expose.has_value());
  EXPECT_TRUE(o.exporting.traces_endpoint.empty());  // the file exporter
  EXPECT_THAT(o.exporting.file, testing::StartsWith("/var/trace/halyard-spans-"));
  EXPECT_THAT(o.log.file, testing::StartsWith("/var/trace/halyard-"));
  EXPECT_EQ(o.sampling.sampler, halyard::SamplerKind::kParentBasedAlwaysOn);
}

TEST_F(Config, TheFileNextToTheLibraryIsReadAndTheEnvironmentWins) {
  write("halyard.yaml", R"(
service:
  name: payments
  resource_attributes: {deployment.environment: test, team: mq}
  client_names: {ORDERS01: orders}
  max_services: 5
exit:
  span_format: native
  log_level: debug
  default_trace_level: quiet
  pubsub_support: false
  host_name: mqhost01
  expose_headers: [app, order.id]
  destinations: {off: "^SYSTEM\\.", debug: "^APP"}
export:
  endpoint: http://collector:4318/
  headers: {api-key: s3cret}
  timeout_ms: 2500
  compression: gzip
  max_queue_size: 100
  max_export_batch_size: 10
  max_export_batch_bytes: 0
  file_max_bytes: 1048576
sampling:
  sampler: parentbased_traceidratio
  ratio: 0.5
log:
  max_bytes: 65536
)");
  const auto loaded = load({{"OTEL_SERVICE_NAME", "from-env"},
                            {"OTEL_RESOURCE_ATTRIBUTES", "team=platform,region=eu%2Dwest"},
                            {"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "https://otlp.example/traces"},
                            {"OTEL_BSP_MAX_QUEUE_SIZE", "200"},
                            {"OTEL_TRACES_SAMPLER_ARG", "0.25"},
                            {"HALYARD_TAGS_AS_WRITTEN", "true"}},
                           dir_.string());
  EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
  EXPECT_EQ(loaded.source, (dir_ / "halyard.yaml").string());
  const auto& o = loaded.options;
  EXPECT_EQ(o.service_name, "from-env");
  EXPECT_EQ(o.resource_attributes.at("deployment.environment"), "test");
  EXPECT_EQ(o.resource_attributes.at("team"), "platform");
  EXPECT_EQ(o.resource_attributes.at("region"), "eu-west");
  EXPECT_EQ(o.exit.span_format, 1);
  EXPECT_EQ(o.exit.log_level, 0);
  EXPECT_EQ(o.exit.default_trace_level, 2);
  EXPECT_FALSE(o.exit.pubsub_support);
  EXPECT_EQ(o.exit.host_name, "mqhost01");
  EXPECT_EQ(o.exit.headers_to_expose, "app,order.id");
  EXPECT_EQ(o.exit.destinations_off, "^SYSTEM\\.");
  EXPECT_EQ(o.exit.destinations_debug, "^APP");
  EXPECT_FALSE(o.exit.destinations_quiet.has_value());
  EXPECT_EQ(o.exporting.traces_endpoint, "https://otlp.example/traces");
  EXPECT_EQ(o.exporting.headers.at("api-key"), "s3cret");
  EXPECT_EQ(o.exporting.timeout.count(), 2500);
  EXPECT_EQ(o.exporting.compression, halyard::Compression::kGzip);
  EXPECT_EQ(o.exporting.max_queue_size, 200u);
  EXPECT_EQ(o.exporting.max_export_batch_size, 10u);
  EXPECT_EQ(o.exporting.max_export_batch_bytes, 0u);
  EXPECT_EQ(o.sampling.sampler, halyard::SamplerKind::kParentBasedTraceIdRatio);
  EXPECT_DOUBLE_EQ(o.sampling.ratio, 0.25);
  EXPECT_EQ(o.log.max_bytes, 65536u);
  EXPECT_EQ(o.exporting.file_max_bytes, 1048576u);
  EXPECT_TRUE(o.exporting.tags_as_written);
  EXPECT_TRUE(o.services.configured);
  EXPECT_EQ(o.services.client_names.at("ORDERS01"), "orders");
  EXPECT_EQ(o.services.max_services, 5u);
}

TEST_F(Config, TheBaseEndpointGetsTheTracesPath) {
  const auto loaded = load({{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://localhost:4318"}});
  EXPECT_EQ(loaded.options.exporting.traces_endpoint, "http://localhost:4318/v1/traces");
}

TEST_F(Config, BadValuesKeepTheirDefaultsWithOneLineEach) {
  const std::string path = write("bad.yaml", R"(
exit:
  span_format: 7
  log_level: loud
  pubsub_support: maybe
  colour: blue
export:
  timeout_ms: soon
  compression: zip
sampling:
  ratio: 2
nonsense: 1
)");
  const auto loaded = load({{"HALYARD_CONFIG", path},
                            {"OTEL_EXPORTER_OTLP_ENDPOINT", "ftp://nowhere"},
                            {"OTEL_BSP_SCHEDULE_DELAY", "-5"}});
  const auto& p = loaded.problems;
  EXPECT_THAT(p, testing::Contains("configuration exit.span_format: '7' is not 1 (native) or 2 "
                                   "(messaging); using 2"));
  EXPECT_THAT(p, testing::Contains("configuration exit.log_level: 'loud' is not debug, info, warn "
                                   "or error; using 1"));
  EXPECT_THAT(p,
              testing::Contains(
                  "configuration exit.pubsub_support: 'maybe' is not true or false; using true"));
  EXPECT_THAT(p, testing::Contains("configuration exit.colour: unknown key; ignored"));
  EXPECT_THAT(p, testing::Contains("configuration export.timeout_ms: 'soon' is not a whole number "
                                   "from 0 to 600000; using 10000"));
  EXPECT_THAT(p, testing::Contains(
                     "configuration export.compression: 'zip' is not gzip or none; using none"));
  EXPECT_THAT(p,
              testing::Contains(
                  "configuration sampling.ratio: '2' is not a ratio from 0 to 1; using 1.000000"));
  EXPECT_THAT(p, testing::Contains("configuration nonsense: unknown section; ignored"));
  EXPECT_THAT(p, testing::Contains("configuration OTEL_EXPORTER_OTLP_ENDPOINT: 'ftp://nowhere' is "
                                   "not an http:// or https:// URL; ignored"));
  EXPECT_THAT(p, testing::Contains("configuration OTEL_BSP_SCHEDULE_DELAY: '-5' is not a whole "
                                   "number from 0 to 3600000; using 5000"));
  EXPECT_EQ(p.size(), 10u);
  EXPECT_EQ(loaded.options.exit.span_format, 2);
  EXPECT_TRUE(loaded.options.exporting.traces_endpoint.empty());
}

TEST_F(Config, UnreadableOrMissingFilesAreReported) {
  const std::string garbage = write("garbage.yaml", "exit: [unclosed\n  : :\n");
  const auto broken = load({{"HALYARD_CONFIG", garbage}});
  ASSERT_EQ(broken.problems.size(), 1u);
  EXPECT_THAT(broken.problems[0], HasSubstr("cannot be read"));
  EXPECT_EQ(broken.options.exit.span_format, 2);

  const auto missing = load({{"HALYARD_CONFIG", (dir_ / "absent.yaml").string()}});
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_THAT(missing.problems[0], HasSubstr("does not exist"));

  // No file next to the library is simply the defaults.
  EXPECT_TRUE(load({}, dir_.string()).problems.empty());
}

TEST_F(Config, AnEmptyVariableIsTheSameAsAnUnsetOne) {
  const auto loaded = load({{"OTEL_SERVICE_NAME", ""},
                            {"MQAPPLNAME", "payroll"},
                            {"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", ""},
                            {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector:4318"},
                            {"OTEL_EXPORTER_OTLP_TRACES_HEADERS", " "},
                            {"OTEL_EXPORTER_OTLP_HEADERS", "api-key=k"},
                            {"OTEL_EXPORTER_OTLP_TRACES_PROTOCOL", ""},
                            {"OTEL_EXPORTER_OTLP_PROTOCOL", "http/json"},
                            {"OTEL_TRACES_SAMPLER", ""},
                            {"OTEL_BSP_MAX_QUEUE_SIZE", ""}});
  EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
  const auto& o = loaded.options;
  EXPECT_EQ(o.service_name, "payroll");
  EXPECT_EQ(o.exporting.traces_endpoint, "http://collector:4318/v1/traces");
  EXPECT_EQ(o.exporting.headers.at("api-key"), "k");
  EXPECT_EQ(o.exporting.protocol, halyard::Protocol::kHttpJson);
  EXPECT_EQ(o.sampling.sampler, halyard::SamplerKind::kParentBasedAlwaysOn);
  EXPECT_EQ(o.exporting.max_queue_size, 2048u);
}

TEST_F(Config, TheServiceNameComesFromTheFirstSourceThatNamesIt) {
  write("halyard.yaml", "service: {name: from-file, resource_attributes: {team: mq}}\n");
  const std::string executable =
      "unknown_service:" + std::filesystem::read_symlink("/proc/self/exe").filename().string();
  const struct {
    std::map<std::string, std::string> env;
    bool with_file;
    std::string expected;
  } cases[] = {
      {{}, false, executable},
      {{{"MQAPPLNAME", " payroll "}}, false, "payroll"},
      {{{"MQAPPLNAME", "payroll"}}, true, "from-file"},
      {{{"OTEL_RESOURCE_ATTRIBUTES", "service.name=payments,team=x"}}, true, "payments"},
      {{{"OTEL_RESOURCE_ATTRIBUTES", "service.name=payments"}, {"OTEL_SERVICE_NAME", "orders"}},
       true,
       "orders"},
  };
  for (const auto& c : cases) {
    const auto loaded = load(c.env, c.with_file ? dir_.string() : "");
    EXPECT_EQ(loaded.options.service_name, c.expected) << testing::PrintToString(c.env);
    // Said once, as service.name, not again among the other attributes.
    EXPECT_EQ(loaded.options.resource_attributes.count("service.name"), 0u);
  }
}

TEST_F(Config, ProtocolsExportersAndSwitches) {
  const struct {
    std::map<std::string, std::string> env;
    halyard::Protocol protocol;
    std::string url;
    bool otlp, console, disabled;
    std::string problem;  // the one expected, if any
  } cases[] = {
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c:4318"}},
       halyard::Protocol::kHttpProtobuf,
       "http://c:4318/v1/traces",
       true,
       false,
       false,
       ""},
      // gRPC: the server's scheme and authority, its method added by the
      // transport; localhost:4317 when no endpoint is given; host:port with
      // TLS unless insecure.
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://c:4317/"}, {"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"}},
       halyard::Protocol::kGrpc,
       "http://c:4317",
       true,
       false,
       false,
       ""},
      {{{"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"}},
       halyard::Protocol::kGrpc,
       "http://localhost:4317",
       true,
       false,
       false,
       ""},
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "collector:4317"},
        {"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"}},
       halyard::Protocol::kGrpc,
       "https://collector:4317",
       true,
       false,
       false,
       ""},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "collector:4317"},
        {"OTEL_EXPORTER_OTLP_TRACES_INSECURE", "true"},
        {"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"}},
       halyard::Protocol::kGrpc,
       "http://collector:4317",
       true,
       false,
       false,
       ""},
      // An https:// scheme wins over insecure.
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "https://collector:4317"},
        {"OTEL_EXPORTER_OTLP_INSECURE", "true"},
        {"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"}},
       halyard::Protocol::kGrpc,
       "https://collector:4317",
       true,
       false,
       false,
       ""},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "collector:4318"}},
       halyard::Protocol::kHttpProtobuf,
       "",
       true,
       false,
       false,
       "configuration endpoint: 'collector:4318' has no http:// or https:// scheme, which "
       "OTLP/HTTP needs (host:port is for gRPC); using the OTLP file"},
      // A traces endpoint that cannot be used is ignored, as if not set:
      // the base endpoint is used, and one that is not used is not judged.
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "ftp://t"},
        {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector:4318"}},
       halyard::Protocol::kHttpProtobuf,
       "http://collector:4318/v1/traces",
       true,
       false,
       false,
       "configuration OTEL_EXPORTER_OTLP_TRACES_ENDPOINT: 'ftp://t' is not an http:// or https:// "
       "URL; ignored"},
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "collector:4318"},
        {"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector:4318/"}},
       halyard::Protocol::kHttpProtobuf,
       "http://collector:4318/v1/traces",
       true,
       false,
       false,
       "configuration traces endpoint: 'collector:4318' has no http:// or https:// scheme, which "
       "OTLP/HTTP needs (host:port is for gRPC); using the base endpoint, "
       "http://collector:4318/v1/traces"},
      {{{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "https://t/traces"},
        {"OTEL_EXPORTER_OTLP_ENDPOINT", "collector:4318"}},
       halyard::Protocol::kHttpProtobuf,
       "https://t/traces",
       true,
       false,
       false,
       ""},
      {{{"OTEL_EXPORTER_OTLP_TRACES_PROTOCOL", "HTTP/JSON"},
        {"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"}},
       halyard::Protocol::kHttpJson,
       "",
       true,
       false,
       false,
       ""},
      {{{"OTEL_EXPORTER_OTLP_PROTOCOL", "http/thrift"}},
       halyard::Protocol::kHttpProtobuf,
       "",
       true,
       false,
       false,
       "configuration OTEL_EXPORTER_OTLP_PROTOCOL: 'http/thrift' is not http/protobuf, "
       "http/json or grpc; using http/protobuf"},
      {{{"OTEL_TRACES_EXPORTER", "console"}},
       halyard::Protocol::kHttpProtobuf,
       "",
       false,
       true,
       false,
       ""},
      {{{"OTEL_TRACES_EXPORTER", "otlp, console"}},
       halyard::Protocol::kHttpProtobuf,
       "",
       true,
       true,
       false,
       ""},
      {{{"OTEL_TRACES_EXPORTER", "none"}},
       halyard::Protocol::kHttpProtobuf,
       "",
       false,
       false,
       false,
       ""},
      {{{"OTEL_TRACES_EXPORTER", "zipkin"}},
       halyard::Protocol::kHttpProtobuf,
       "",
       true,
       false,
       false,
       "configuration OTEL_TRACES_EXPORTER: 'zipkin' names no exporter halyard has (otlp, console, "
       "none); using otlp"},
      {{{"OTEL_SDK_DISABLED", "TRUE"}},
       halyard::Protocol::kHttpProtobuf,
       "",
       false,
       false,
       true,
       ""},
      {{{"OTEL_SDK_DISABLED", "yes"}},
       halyard::Protocol::kHttpProtobuf,
       "",
       true,
       false,
       false,
       "configuration OTEL_SDK_DISABLED: 'yes' is not true or false; using false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env));
    const auto loaded = load(c.env);
    const auto& x = loaded.options.exporting;
    EXPECT_EQ(x.protocol, c.protocol);
    EXPECT_EQ(x.traces_endpoint, c.url);
    EXPECT_EQ(x.otlp, c.otlp);
    EXPECT_EQ(x.console, c.console);
    EXPECT_EQ(loaded.options.disabled, c.disabled);
    if (c.disabled) {
      // Switched off: the exit traces nothing.
      EXPECT_EQ(loaded.options.exit.default_trace_level, 11);
    }
    if (c.problem.empty()) {
      EXPECT_TRUE(loaded.problems.empty());
    } else {
      EXPECT_THAT(loaded.problems, testing::ElementsAre(c.problem));
    }
  }
}

TEST_F(Config, TimeoutZeroIsNoLimitAndClientCertificatesAreRead) {
  const auto loaded = load({{"OTEL_EXPORTER_OTLP_TIMEOUT", "0"},
                            {"OTEL_EXPORTER_OTLP_CLIENT_CERTIFICATE", "/general/cert.pem"},
                            {"OTEL_EXPORTER_OTLP_TRACES_CLIENT_CERTIFICATE", "/traces/cert.pem"},
                            {"OTEL_EXPORTER_OTLP_CLIENT_KEY", "/general/key.pem"}});
  EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
  EXPECT_EQ(loaded.options.exporting.timeout.count(), 0);
  EXPECT_EQ(loaded.options.exporting.client_certificate, "/traces/cert.pem");
  EXPECT_EQ(loaded.options.exporting.client_key, "/general/key.pem");
}

TEST_F(Config, TheKindOfReceivedSpansIsASetting) {
  EXPECT_EQ(load({}).options.exporting.receive_span_kind, halyard::ReceiveSpanKind::kClient);
  EXPECT_EQ(load({{"HALYARD_RECEIVE_SPAN_KIND", " Consumer "}}).options.exporting.receive_span_kind,
            halyard::ReceiveSpanKind::kConsumer);
  write("halyard.yaml", "export:\n  receive_span_kind: consumer\n");
  EXPECT_EQ(load({}, dir_.string()).options.exporting.receive_span_kind,
            halyard::ReceiveSpanKind::kConsumer);
  const auto bad = load({{"HALYARD_RECEIVE_SPAN_KIND", "server"}});
  EXPECT_EQ(bad.options.exporting.receive_span_kind, halyard::ReceiveSpanKind::kClient);
  EXPECT_THAT(bad.problems,
              testing::ElementsAre("configuration HALYARD_RECEIVE_SPAN_KIND: 'server' "
                                   "is not client or consumer; using client"));
}

TEST_F(Config, DynamicQueueTemplatesAreChecked) {
  using Templates = std::vector<std::string>;
  EXPECT_EQ(load({}).options.exporting.dynamic_queues, Templates{"AMQ.*"});
  EXPECT_EQ(
      load({{"HALYARD_DYNAMIC_QUEUES", " AMQ.* , APP.REPLY.*"}}).options.exporting.dynamic_queues,
      (Templates{"AMQ.*", "APP.REPLY.*"}));
  EXPECT_TRUE(load({{"HALYARD_DYNAMIC_QUEUES", "none"}}).options.exporting.dynamic_queues.empty());
  write("halyard.yaml",
        "export:\n  dynamic_queues: [\"APP.REPLY.*\", \"*\", \"A*B\", \"NOSTAR\"]\n");
  const auto loaded = load({}, dir_.string());
  EXPECT_EQ(loaded.options.exporting.dynamic_queues, Templates{"APP.REPLY.*"});
  ASSERT_EQ(loaded.problems.size(), 3u) << testing::PrintToString(loaded.problems);
  EXPECT_EQ(loaded.problems[0],
            "configuration export.dynamic_queues: '*' is not a dynamic queue name template (1 to "
            "32 characters of a queue name, then '*'); left out");
}

TEST_F(Config, SecretsAreNeverRepeatedInProblems) {
  const auto loaded =
      load({{"OTEL_EXPORTER_OTLP_HEADERS", "api-key=topsecret,brokentopsecret2,x-team=mq"}});
  EXPECT_EQ(loaded.options.exporting.headers.at("api-key"), "topsecret");
  EXPECT_EQ(loaded.options.exporting.headers.at("x-team"), "mq");
  ASSERT_EQ(loaded.problems.size(), 1u);
  EXPECT_EQ(loaded.problems[0],
            "configuration OTEL_EXPORTER_OTLP_HEADERS: entry 2 has no name=value; ignored");
}

}  // namespace

namespace {

TEST_F(Config, DestinationPatternsAreCheckedWhenTheFileIsRead) {
  const struct {
    std::string name;
    std::string yaml;                // under exit.destinations
    std::optional<std::string> off;  // what the exit gets
    std::string problem;             // the one expected, if any
  } cases[] = {
      {"one pattern", "off: \"^TEST\\\\.\"\n", "^TEST\\.", ""},
      {"a list: any item matches", "off: [\"^A\\\\.\", \"^B\\\\.\"]\n", "(^A\\.)|(^B\\.)", ""},
      {"a list's item that does not compile is left out", "off: [\"^A\\\\.\", \"(\", \"^B\"]\n",
       "(^A\\.)|(^B)",
       "configuration exit.destinations.off[1]: '(' is not a POSIX extended regular expression ("},
      {"a single pattern that does not compile is passed on, and said", "off: \"(\"\n", "(",
       "configuration exit.destinations.off: '(' is not a POSIX extended regular expression ("},
      {"a quote left open takes in the rest of the file",
       "off: \"^TEST\\\\.\n  quiet: ^AUDIT\nexport:\n  headers: {api-key: s3cret}\n", std::nullopt,
       "configuration exit.destinations.off: '^TEST\\....' holds a line break or what looks "
       "like further settings"},
      {"a line break", "off: \"^A\\n^B\"\n", std::nullopt,
       "configuration exit.destinations.off: '^A...' holds a line break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded =
        load({{"HALYARD_CONFIG", write("p.yaml", "exit:\n  destinations:\n    " + c.yaml)}});
    EXPECT_EQ(loaded.options.exit.destinations_off, c.off);
    if (c.problem.empty()) {
      EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
    } else {
      ASSERT_EQ(loaded.problems.size(), 1u) << testing::PrintToString(loaded.problems);
      EXPECT_THAT(loaded.problems[0], testing::StartsWith(c.problem));
      EXPECT_EQ(loaded.problems[0].find("s3cret"), std::string::npos);
    }
  }
  // What happens instead is said with the default level that applies.
  const auto loaded = load({{"HALYARD_CONFIG", write("p.yaml",
                                                     "exit:\n  default_trace_level: quiet\n"
                                                     "  destinations: {debug: \"a(\"}\n")}});
  ASSERT_EQ(loaded.problems.size(), 1u);
  EXPECT_THAT(loaded.problems[0],
              HasSubstr("every connection leaves it out, so the destinations it names take the "
                        "level of the next pattern that matches, else the default level (quiet)"));
}

// A streaming queue's pattern that cannot be used names no queue: taking a
// queue for one only changes whose span ids are the agent's, never what is
// traced.
TEST_F(Config, StreamingQueuePatternsAreCheckedWhenTheFileIsRead) {
  const struct {
    std::string yaml;  // the value of exit.streaming_queues
    std::optional<std::string> pattern;
    std::string problem;
  } cases[] = {
      {"\"^ORDERS\\\\.COPY$\"", "^ORDERS\\.COPY$", ""},
      {"[\"^A$\", \"(\", \"^B$\"]", "(^A$)|(^B$)",
       "configuration exit.streaming_queues[1]: '(' is not a POSIX extended regular expression ("},
      {"\"^A(\"", std::nullopt,
       "configuration exit.streaming_queues: '^A(' is not a POSIX extended regular expression ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    const auto loaded =
        load({{"HALYARD_CONFIG", write("s.yaml", "exit:\n  streaming_queues: " + c.yaml + "\n")}});
    EXPECT_EQ(loaded.options.exit.streaming_queues, c.pattern);
    if (c.problem.empty()) {
      EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
    } else {
      ASSERT_EQ(loaded.problems.size(), 1u) << testing::PrintToString(loaded.problems);
      EXPECT_THAT(loaded.problems[0], testing::StartsWith(c.problem));
    }
  }
}

TEST_F(Config, AMalformedResourceAttributeVariableIsDiscardedWhole) {
  const struct {
    std::string value;
    std::map<std::string, std::string> attributes;
    std::string problem;
  } cases[] = {
      {"team=mq, site=%41%42 ,owner=a%3Db,",
       {{"team", "mq"}, {"site", "AB"}, {"owner", "a=b"}},
       ""},
      {"team=mq,bad%zz=1",
       {},
       "configuration OTEL_RESOURCE_ATTRIBUTES: entry 2 ('bad%zz=1') has a '%' that starts no "
       "percent escape (%XX); the whole variable is discarded"},
      {"c=%41%zz,team=mq", {}, "entry 1 ('c=%41%zz') has a '%'"},
      {"team=mq,c=%4", {}, "entry 2 ('c=%4') has a '%'"},
      {"team=mq,novalue", {}, "entry 2 ('novalue') has no '='"},
      {"=x,team=mq", {}, "entry 1 ('=x') has no name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto loaded = load({{"OTEL_RESOURCE_ATTRIBUTES", c.value}});
    EXPECT_EQ(loaded.options.resource_attributes, c.attributes);
    if (c.problem.empty()) {
      EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
    } else {
      ASSERT_EQ(loaded.problems.size(), 1u);
      EXPECT_THAT(loaded.problems[0], HasSubstr(c.problem));
    }
  }
}

TEST_F(Config, OtelLogLevelSetsTheOneLogsLevelOverTheFile) {
  write("halyard.yaml", "exit: {log_level: error}\n");
  EXPECT_EQ(load({}, dir_.string()).options.exit.log_level, 3);
  EXPECT_EQ(load({{"OTEL_LOG_LEVEL", "DEBUG"}}, dir_.string()).options.exit.log_level, 0);
  const auto refused = load({{"OTEL_LOG_LEVEL", "verbose"}}, dir_.string());
  EXPECT_EQ(refused.options.exit.log_level, 3);
  EXPECT_THAT(refused.problems,
              testing::ElementsAre("configuration OTEL_LOG_LEVEL: 'verbose' is not debug, info, "
                                   "warn or error; using 3"));
}

TEST_F(Config, TheSpanAttributeLimitsWinOverTheGeneralOnes) {
  const auto loaded = load({{"OTEL_ATTRIBUTE_COUNT_LIMIT", "10"},
                            {"OTEL_SPAN_ATTRIBUTE_COUNT_LIMIT", "5"},
                            {"OTEL_ATTRIBUTE_VALUE_LENGTH_LIMIT", "64"}});
  EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
  EXPECT_EQ(loaded.options.exporting.attribute_count_limit, 5u);
  EXPECT_EQ(loaded.options.exporting.attribute_value_length_limit, 64u);
  EXPECT_EQ(load({}).options.exporting.attribute_value_length_limit, halyard::kNoLengthLimit);
}

}  // namespace

// The metrics' connection: the spans' settings, each METRICS_ variable in
// place of its TRACES_ twin, and /v1/metrics on the base endpoint.
TEST_F(Config, MetricsUseTheConnectionWithTheirOwnTwins) {
  const struct {
    std::map<std::string, std::string> env;
    std::string url;
    halyard::Protocol protocol;
    halyard::Temporality temporality;
    std::string problem;
  } cases[] = {
      {{}, "", halyard::Protocol::kHttpProtobuf, halyard::Temporality::kCumulative, ""},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector:4318/"},
        {"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "http://traces:4318/v1/traces"},
        {"OTEL_EXPORTER_OTLP_TRACES_PROTOCOL", "http/json"}},
       "http://collector:4318/v1/metrics",
       halyard::Protocol::kHttpProtobuf,
       halyard::Temporality::kCumulative,
       ""},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector:4318"},
        {"OTEL_EXPORTER_OTLP_METRICS_ENDPOINT", "https://metrics.example/in"},
        {"OTEL_EXPORTER_OTLP_METRICS_PROTOCOL", "http/json"},
        {"OTEL_EXPORTER_OTLP_METRICS_TEMPORALITY_PREFERENCE", "Delta"}},
       "https://metrics.example/in",
       halyard::Protocol::kHttpJson,
       halyard::Temporality::kDelta,
       ""},
      {{{"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"}},
       "http://localhost:4317",
       halyard::Protocol::kGrpc,
       halyard::Temporality::kCumulative,
       ""},
      {{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://collector:4318"},
        {"OTEL_EXPORTER_OTLP_METRICS_ENDPOINT", "collector:4318"},
        {"OTEL_EXPORTER_OTLP_TEMPORALITY_PREFERENCE", "lowmemory"}},
       "http://collector:4318/v1/metrics",
       halyard::Protocol::kHttpProtobuf,
       halyard::Temporality::kCumulative,
       "configuration metrics endpoint: 'collector:4318' has no http:// or https:// scheme, which "
       "OTLP/HTTP needs (host:port is for gRPC); using the base endpoint, "
       "http://collector:4318/v1/metrics"},
      {{{"OTEL_EXPORTER_OTLP_METRICS_COMPRESSION", "zip"}},
       "",
       halyard::Protocol::kHttpProtobuf,
       halyard::Temporality::kCumulative,
       "configuration OTEL_EXPORTER_OTLP_METRICS_COMPRESSION: 'zip' is not gzip or none; using "
       "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.env));
    const auto loaded = load(c.env);
    const auto& m = loaded.options.metrics;
    EXPECT_EQ(m.connection.traces_endpoint, c.url);
    EXPECT_EQ(m.connection.protocol, c.protocol);
    EXPECT_EQ(m.temporality, c.temporality);
    if (c.problem.empty()) {
      EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
    } else {
      EXPECT_THAT(loaded.problems, testing::ElementsAre(c.problem));
    }
  }
}
