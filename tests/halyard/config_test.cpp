#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "config/config_file.h"
#include "config/config_loader.h"
#include "config/option_readers.h"
#include "installed_exit.h"
#include "test_paths.h"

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

std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// Every destination off: what a file that exists but cannot be used
// leaves, at a process's start, until it is mended.
void expect_nothing_traced(const LoadedOptions& loaded) {
  const auto& exit = loaded.options.exit;
  EXPECT_EQ(exit.default_trace_level, halyard::kTraceLevelOff);
  EXPECT_EQ(exit.destinations_off, ".*");
  EXPECT_FALSE(exit.destinations_quiet.has_value());
  EXPECT_FALSE(exit.destinations_normal.has_value());
  EXPECT_FALSE(exit.destinations_debug.has_value());
}

TEST_F(Config, AFileThatExistsButCannotBeReadTracesNothingWithOneError) {
  const std::string off = "exit:\n  destinations:\n    off: \"^OFF\\\\.\"\n";
  std::string bomb = "x:\n  a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int level = 1; level < 8; ++level) {
    bomb += "  a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
    for (int i = 0; i < 10; ++i) bomb += (i > 0 ? ", *a" : "*a") + std::to_string(level - 1);
    bomb += "]\n";
  }
  const std::string long_text(700 * 1024, 't');
  const struct {
    std::string name;
    std::string yaml;
    std::string why;  // what follows the file's name and line
  } cases[] = {
      {"a mapping left open", off + "export:\n  headers: {api-key: s3cret\n",
       ", line 6: cannot be read (end of map flow not found)"},
      {"aliases of aliases, ten of each", off + bomb,
       ", line 9: cannot be read (x.a4[0]: it holds more than 20000 values once its aliases "
       "(*name) are followed)"},
      {"an alias inside what it names", off + "x: &a [1, *a]\n",
       ", line 4: cannot be read (x[1]: an alias (*name) stands inside the value it names)"},
      {"texts repeated by aliases", off + "x: [&t " + long_text + ", *t, *t]\n",
       ", line 4: cannot be read (x[2]: its texts pass 2 MiB once its aliases (*name) are "
       "followed)"},
      {"lists nested deeper than any setting",
       off + "x: " + std::string(40, '[') + std::string(40, ']') + "\n",
       ", line 4: cannot be read (x" + repeated("[0]", 32) +
           ": lists and mappings are nested more than 32 deep)"},
      {"more than a configuration needs", off + "# " + std::string(1024 * 1024, 'c') + "\n",
       ": cannot be read (it is longer than 1024 KiB, more than a configuration needs)"},
      {"a top level that is not a mapping", "- exit\n- export\n",
       ", line 1: its top level is not a mapping of sections to their settings"},
      {"an exit section that is not a mapping", "exit: [off]\n",
       ", line 1: exit: is not a mapping of settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("broken.yaml", c.yaml);
    const auto loaded = load({{"HALYARD_CONFIG", path}});
    ASSERT_EQ(loaded.errors.size(), 1u) << testing::PrintToString(loaded.errors);
    EXPECT_EQ(loaded.errors[0],
              "configuration file " + path + c.why + "; " + halyard::kNothingTraced);
    EXPECT_EQ(loaded.errors[0].find("s3cret"), std::string::npos);
    EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
    expect_nothing_traced(loaded);
    // The rest is as without a file.
    EXPECT_EQ(loaded.options.exit.span_format, 2);
  }
}

// Why a file cannot be opened is the system's reason, not the reader's.
TEST_F(Config, AFileThatCannotBeOpenedSaysWhy) {
  const std::filesystem::path fifo = dir_ / "fifo.yaml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {dir_.string(), "cannot be read (it is a directory)"},
      // Not waited on: no writer will come.
      {fifo.string(), "cannot be read (it is not a regular file)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto loaded = load({{"HALYARD_CONFIG", c.path}});
    ASSERT_EQ(loaded.errors.size(), 1u);
    EXPECT_EQ(loaded.errors[0],
              "configuration file " + c.path + ": " + c.why + "; " + halyard::kNothingTraced);
    expect_nothing_traced(loaded);
  }
  try {
    halyard::read_config_text((dir_ / "absent.yaml").string());
    ADD_FAILURE() << "read";
  } catch (const halyard::ConfigFileError& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
}

TEST_F(Config, AMissingFileIsReported) {
  const auto missing = load({{"HALYARD_CONFIG", (dir_ / "absent.yaml").string()}});
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_THAT(missing.problems[0], HasSubstr("does not exist"));
  EXPECT_TRUE(missing.errors.empty());
  EXPECT_EQ(missing.options.exit.default_trace_level, 3);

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

// What an administrator's check shows beside each setting: the file's
// line, the variable that won (a signal's twin over the general one, an
// empty variable not at all), or nothing for a default.
TEST_F(Config, EachOptionGivenRecordsWhereItWasRead) {
  const std::string file = write("halyard.yaml",
                                 "export:\n"
                                 "  timeout_ms: 2000\n"
                                 "  protocol: http/json\n"
                                 "exit:\n"
                                 "  destinations: {off: \"^X\"}\n");
  const auto loaded = load({{"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"},
                            {"OTEL_EXPORTER_OTLP_TRACES_TIMEOUT", "3000"},
                            {"OTEL_EXPORTER_OTLP_TIMEOUT", "4000"},
                            {"OTEL_SERVICE_NAME", ""}},
                           dir_.string());
  const std::map<std::string, std::string> expected = {
      {"export.timeout_ms", "OTEL_EXPORTER_OTLP_TRACES_TIMEOUT"},
      {"export.protocol", "OTEL_EXPORTER_OTLP_PROTOCOL"},
      {"exit.destinations", file + ":5"},
  };
  EXPECT_EQ(loaded.sources, expected);
}

// The examples the install ships say what they mean: renamed to
// halyard.yaml, each is read without a problem, and both give the same
// settings.
TEST_F(Config, TheShippedExamplesLoadWithoutAProblem) {
  std::vector<halyard::Options> read;
  for (const char* example :
       {testsupport::kHalyardExamplePath, testsupport::kHalyardWindowsExamplePath}) {
    SCOPED_TRACE(example);
    const auto loaded = load({{"HALYARD_CONFIG", example}});
    EXPECT_EQ(loaded.source, example);
    EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
    EXPECT_TRUE(loaded.errors.empty()) << testing::PrintToString(loaded.errors);
    read.push_back(loaded.options);
  }
  EXPECT_EQ(read[0], read[1]);
  EXPECT_EQ(read[0].exit.destinations_off, "^SYSTEM\\.ADMIN\\.");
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
  } cases[] = {
      {"one pattern", "off: \"^TEST\\\\.\"\n", "^TEST\\."},
      {"a list: any item matches", "off: [\"^A\\\\.\", \"^B\\\\.\"]\n", "(^A\\.)|(^B\\.)"},
      {"no pattern", "off:\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded =
        load({{"HALYARD_CONFIG", write("p.yaml", "exit:\n  destinations:\n    " + c.yaml)}});
    EXPECT_EQ(loaded.options.exit.destinations_off, c.off);
    EXPECT_TRUE(loaded.problems.empty()) << testing::PrintToString(loaded.problems);
    EXPECT_TRUE(loaded.errors.empty()) << testing::PrintToString(loaded.errors);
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

// An off setting that cannot be used may have been meant to switch any
// destination off: nothing is traced, with one error naming the file, the
// line, the key and the value, and the settings' other patterns are not
// used. (A single pattern that does not compile used to reach the exit,
// which left it out, and a list's item was left out: those destinations
// were traced.)
TEST_F(Config, AnOffSettingThatCannotBeUsedTracesNothing) {
  const struct {
    std::string name;
    std::string yaml;  // under exit:
    std::string why;   // after the file's name
  } cases[] = {
      {"a parenthesis left open",
       "  destinations:\n    off: \"^OFF\\\\.(ONE\"\n    quiet: \"^AUDIT\"\n",
       ", line 3: exit.destinations.off: '^OFF\\.(ONE' is not a POSIX extended regular "
       "expression (Unmatched ( or \\()"},
      {"a list's item that does not compile",
       "  destinations:\n    off:\n      - \"^A\\\\.\"\n      - \"(\"\n      - \"^B\"\n",
       ", line 5: exit.destinations.off[1]: '(' is not a POSIX extended regular expression "
       "(Unmatched ( or \\()"},
      {"stacked repetitions", "  destinations:\n    off: \"^p++++++++++++++++++++\"\n",
       ", line 3: exit.destinations.off: '^p++++++++++++++++++++' is refused before it is "
       "compiled: it repeats a repetition (as in a++ or a*{2}), which multiplies it"},
      {"a repeated group that repeats", "  destinations:\n    off: [\"^A\", \"(B+)+\"]\n",
       ", line 3: exit.destinations.off[1]: '(B+)+' is refused before it is compiled: it repeats "
       "a group that holds a repetition (as in (a+)+), which multiplies it"},
      {"a word anchor", "  destinations:\n    off: \"\\\\bOFF\"\n",
       ", line 3: exit.destinations.off: '\\bOFF' is refused before it is compiled: it has a "
       "word or buffer anchor (\\b \\B \\< \\> \\` \\'), which POSIX extended regular "
       "expressions do not have"},
      {"a list too long together",
       "  destinations:\n    off: [\"" + std::string(1500, 'A') + "\", \"" +
           std::string(1500, 'B') + "\"]\n",
       ", line 3: exit.destinations.off: its patterns are refused before they are compiled: "
       "joined into the one pattern the exit compiles, it is longer than 2048 bytes"},
      {"a quote left open takes in the rest of the file",
       "  destinations:\n    off: \"^TEST\\\\.\n  quiet: ^AUDIT\nexport:\n  headers: {api-key: "
       "s3cret}\n",
       ", line 3: exit.destinations.off: '^TEST\\....' holds a line break or what looks like "
       "further settings (a quote left open takes in the lines after it)"},
      {"a mapping for a pattern", "  destinations:\n    off: {queue: ORDERS}\n",
       ", line 3: exit.destinations.off: has a value of the wrong shape (a pattern or a list of "
       "patterns goes here)"},
      {"a level misspelt", "  destinations:\n    of: \"^OFF\"\n",
       ", line 3: exit.destinations.of: is not a level (off, quiet, normal or debug), so what it "
       "was to switch off cannot be told"},
      {"destinations without levels", "  destinations: \"^OFF\"\n",
       ", line 2: exit.destinations: is not a mapping of levels (off, quiet, normal, debug) to "
       "patterns"},
      {"a default level misspelt", "  default_trace_level: of\n",
       ", line 2: exit.default_trace_level: 'of' is not off, quiet, normal or debug, so the level "
       "it meant cannot be told"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("p.yaml", "exit:\n" + c.yaml);
    const auto loaded = load({{"HALYARD_CONFIG", path}});
    ASSERT_EQ(loaded.errors.size(), 1u) << testing::PrintToString(loaded.errors);
    const std::string expected = "configuration file " + path + c.why;
    EXPECT_EQ(loaded.errors[0].substr(0, expected.size()), expected);
    EXPECT_THAT(loaded.errors[0], testing::EndsWith(halyard::kNothingTraced));
    EXPECT_EQ(loaded.errors[0].find("s3cret"), std::string::npos);
    EXPECT_LT(loaded.errors[0].size(), 800u);
    expect_nothing_traced(loaded);
  }
}

// A quiet or normal pattern that cannot be used leaves the names it was
// meant for to the levels after it, which may add the W3C properties to
// their messages (debug: to every message, where an application that
// reads without a message handle sees them in its data). So none is
// traced above the level of the pattern that could not be used. (A debug
// one only gives its names less, as before.)
TEST_F(Config, AQuietOrNormalPatternThatCannotBeUsedTracesNoDestinationMore) {
  const struct {
    std::string name;
    std::string destinations;
    std::string default_level;
    std::optional<std::string> quiet, normal, debug;
    int level;
    std::string problem;
  } cases[] = {
      {"a quiet pattern that does not compile",
       "quiet: \"^AUDIT(\", normal: \"^APP\", debug: \"^DBG\"", "debug", "(^APP)|(^DBG)",
       std::nullopt, std::nullopt, halyard::kTraceLevelQuiet,
       "configuration exit.destinations.quiet: '^AUDIT(' is not a POSIX extended regular "
       "expression (Unmatched ( or \\(); every connection leaves it out, and as the "
       "destinations it names cannot be told from the others, none is traced above quiet: the "
       "normal and debug patterns give quiet, and a default level above quiet is quiet"},
      {"a quiet list's item beyond the bounds", "quiet: [\"^AUDIT\", \"a**\"], normal: \"^APP\"",
       "normal", "((^AUDIT))|(^APP)", std::nullopt, std::nullopt, halyard::kTraceLevelQuiet,
       "configuration exit.destinations.quiet[1]: 'a**' is refused before it is compiled: it "
       "repeats a repetition (as in a++ or a*{2}), which multiplies it; left out, and as the "
       "destinations it names"},
      {"a normal pattern beyond the bounds", "normal: \"a{200}\", debug: \"^DBG\"", "off",
       std::nullopt, "^DBG", std::nullopt, halyard::kTraceLevelOff,
       "configuration exit.destinations.normal: 'a{200}' is refused before it is compiled: it has "
       "a repetition count above 100; not used, and as the destinations it names cannot be told "
       "from the others, none is traced above normal: the debug patterns give normal, and a "
       "default level of debug is normal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = load(
        {{"HALYARD_CONFIG", write("p.yaml", "exit:\n  default_trace_level: " + c.default_level +
                                                "\n  destinations: {" + c.destinations + "}\n")}});
    EXPECT_TRUE(loaded.errors.empty()) << testing::PrintToString(loaded.errors);
    ASSERT_EQ(loaded.problems.size(), 1u) << testing::PrintToString(loaded.problems);
    EXPECT_THAT(loaded.problems[0], testing::StartsWith(c.problem));
    const auto& exit = loaded.options.exit;
    EXPECT_EQ(exit.destinations_quiet, c.quiet);
    EXPECT_EQ(exit.destinations_normal, c.normal);
    EXPECT_EQ(exit.destinations_debug, c.debug);
    EXPECT_EQ(exit.default_trace_level, c.level);
  }
}

// Whatever was configured, a line stays a line: a value, a key or a path
// from outside is repeated in part, with its size.
TEST_F(Config, EchoedValuesAreCut) {
  const std::string huge(1024 * 1024, 'v');
  const std::string cut = std::string(200, 'v') + "...' (cut, 1048576 bytes)";
  // Within what a file may hold.
  const std::string large(100000, 'v');
  const std::string large_cut = std::string(200, 'v') + "...' (cut, 100000 bytes)";
  const struct {
    std::string name;
    std::map<std::string, std::string> env;
    std::string yaml;
    std::string expected;
  } cases[] = {
      {"a variable",
       {{"OTEL_EXPORTER_OTLP_PROTOCOL", huge}},
       "",
       "configuration OTEL_EXPORTER_OTLP_PROTOCOL: '" + cut + " is not http/protobuf"},
      {"an endpoint",
       {{"OTEL_EXPORTER_OTLP_ENDPOINT", "ftp://" + huge}},
       "",
       "configuration OTEL_EXPORTER_OTLP_ENDPOINT: 'ftp://"},
      {"a resource attribute",
       {{"OTEL_RESOURCE_ATTRIBUTES", "team=mq," + huge}},
       "",
       "configuration OTEL_RESOURCE_ATTRIBUTES: entry 2 ('" + cut + ") has no '='"},
      {"a file's value",
       {},
       "export:\n  compression: " + large + "\n",
       "configuration export.compression: '" + large_cut + " is not gzip or none"},
      // (An explicit key: YAML reads no longer implicit one.)
      {"a file's key",
       {},
       "export:\n  ? " + large + "\n  : 1\n",
       "configuration export." + std::string(200, 'v') + "... (cut, 100000 bytes): unknown key"},
      {"a pattern",
       {},
       "exit:\n  destinations: {debug: [\"" + huge.substr(0, 3000) + "\"]}\n",
       "configuration exit.destinations.debug[0]: '" + std::string(200, 'v') +
           "...' (cut, 3000 bytes) is refused before it is compiled: it is longer than 2048 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = c.env;
    if (!c.yaml.empty()) env["HALYARD_CONFIG"] = write("e.yaml", c.yaml);
    const auto loaded = load(env);
    ASSERT_FALSE(loaded.problems.empty());
    EXPECT_THAT(loaded.problems, testing::Contains(testing::StartsWith(c.expected)));
    for (const std::string& line : loaded.problems) EXPECT_LT(line.size(), 800u);
  }
  // A path too: one that cannot be looked up (a name too long) may name
  // a file that is there, so nothing is traced.
  const auto unknown = load({{"HALYARD_CONFIG", "/" + huge}});
  ASSERT_EQ(unknown.errors.size(), 1u);
  EXPECT_LT(unknown.errors[0].size(), 800u);
  EXPECT_THAT(unknown.errors[0], HasSubstr("... (cut, 1048577 bytes): cannot be read (File name "
                                           "too long)"));
  expect_nothing_traced(unknown);
  const auto missing = load({{"HALYARD_CONFIG", (dir_ / repeated("absent/", 100)).string()}});
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_LT(missing.problems[0].size(), 800u);
  EXPECT_THAT(missing.problems[0], HasSubstr("(HALYARD_CONFIG): does not exist"));
}

// Replies are joined to the requests they answer unless switched off, in
// the file or by its variable, which wins.
TEST_F(Config, RepliesAreJoinedToTheirRequestsUnlessSwitchedOff) {
  EXPECT_TRUE(load({}).options.exit.reply_correlation);
  EXPECT_FALSE(load({{"HALYARD_REPLY_CORRELATION", "false"}}).options.exit.reply_correlation);
  const std::string file = write("r.yaml", "exit:\n  reply_correlation: false\n");
  EXPECT_FALSE(load({{"HALYARD_CONFIG", file}}).options.exit.reply_correlation);
  EXPECT_TRUE(load({{"HALYARD_CONFIG", file}, {"HALYARD_REPLY_CORRELATION", "true"}})
                  .options.exit.reply_correlation);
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
