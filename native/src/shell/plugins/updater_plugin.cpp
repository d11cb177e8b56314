/*
 * Turns the "updater" plugin settings into an UpdaterConfig when the application is set up, builds
 * one shared Updater from it, and registers two bridge operations. check runs the updater's check
 * as blocking work, stores any update it finds in the bridge's resource table, and replies with a
 * description that carries the update's resource id. download_and_install takes that id back,
 * looks the update up again, and forwards download progress as events to an optional page channel.
 * So for any given update the page must call check before download_and_install.
 */
#include "shell/plugins/install_layout.hpp"
#include "shell/plugins/plugins.hpp"

namespace shell {
namespace fs = std::filesystem;
namespace {

// Setup needs an object with a non-empty "endpoints" array whose first entry is a string, and a
// string "pubkey"; only the first endpoint is ever used. The install folder comes from the options
// when given, otherwise from the running executable and the identifier, and is an empty path when
// neither yields one.
Result<UpdaterConfig, std::string> updater_config(const App& app, const UpdaterOptions& options) {
  const auto& config = app.context().config;
  const auto entry = config.plugins.find("updater");
  if (entry == config.plugins.end() || !entry->second.is_object())
    return Err{std::string("the updater has no configuration")};
  const auto& settings = entry->second;
  const auto endpoints = settings.find("endpoints");
  const auto pubkey = settings.find("pubkey");
  if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty() ||
      !endpoints->front().is_string())
    return Err{std::string("the updater has no endpoint")};
  if (pubkey == settings.end() || !pubkey->is_string()) return Err{std::string("the updater has no public key")};
  // The user agent is "zuna-timer/" followed by the configured version, so version X gives
  // "zuna-timer/X".
  UpdaterConfig result{endpoints->front().get<std::string>(),
                       pubkey->get<std::string>(),
                       config.version,
                       "zuna-timer/" + config.version,
                       options.install_dir.value_or(
                           install_folder_of(current_executable(), config.identifier).value_or(fs::path())),
                       options.allow_insecure_transport_for_tests,
                       config.identifier};
  if (!result.endpoint.starts_with("https://") && !result.allow_insecure_transport_for_tests)
    return Err{std::string("the updater's endpoint must use HTTPS")};
  return result;
}

// rid is the id the page must pass back to download_and_install; a missing date or body is sent as
// JSON null rather than left out.
nlohmann::json describe(std::uint32_t rid, const Update& update) {
  return {{"rid", rid},
          {"currentVersion", update.current_version},
          {"version", update.version},
          {"date", update.date ? nlohmann::json(*update.date) : nlohmann::json()},
          {"body", update.body ? nlohmann::json(*update.body) : nlohmann::json()},
          {"rawJson", update.raw_json}};
}

void check(Bridge* bridge, const std::shared_ptr<Updater>& updater, OperationCall& call) {
  // The stop token is taken when the work is scheduled. The work itself only checks; it returns a
  // continuation, and the resource id is assigned in that continuation rather than during the
  // check.
  bridge->spawn_blocking(call, [bridge, updater, stop = bridge->ending()]() -> Bridge::Continuation {
    auto found = updater->check(stop);
    return [bridge, found = std::move(found)]() -> CommandReply {
      // Three outcomes: a failed check replies with the error, a check that finds nothing replies
      // null, and a found update is copied into a shared Update that both the resource table and
      // the reply describe.
      if (!found) return reply_error(found.error());
      if (!found.value()) return reply_null();
      const auto update = std::make_shared<Update>(*found.value());
      return reply_value(describe(bridge->resources().add(update), *update));
    };
  });
}

void download_and_install(Bridge* bridge, const std::shared_ptr<Updater>& updater,
                          OperationCall& call) {
  // A missing or malformed "rid" is answered at once, before any work is scheduled.
  auto rid = id_arg(call, "download_and_install", "rid");
  if (!rid) return call.reply(Err{std::move(rid).error()});
  const auto update = bridge->resources().get<Update>(rid.value());
  // This happens when the resource table holds no Update under the id, for instance when check was
  // never called.
  if (!update) return call.reply(reply_error("resource id " + std::to_string(rid.value()) + " is invalid"));
  // "onEvent" is optional; without it the channel is null and send drops every progress event.
  const nlohmann::json channel = call.args.value("onEvent", nlohmann::json());
  WebView* webview = &call.webview;
  const auto send = [bridge, webview, channel](nlohmann::json message) {
    if (!channel.is_null()) bridge->send_to_channel(*webview, channel, std::move(message));
  };
  // The three callbacks send Started (with contentLength, or null when the length is unknown),
  // then Progress with each chunk's length, then Finished.
  const DownloadProgress progress{
      [send](std::optional<std::uint64_t> length) {
        send({{"event", "Started"}, {"data", {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json()}}}});
      },
      [send](std::uint64_t chunk) { send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}); },
      [send] { send({{"event", "Finished"}}); }};
  bridge->spawn_blocking(call, [updater, update, progress, stop = bridge->ending()]() -> Bridge::Continuation {
    auto installed = updater->download_and_install(*update, progress, stop);
    // A successful install replies null; a failed one replies with the updater's error text.
    return [installed] { return installed ? reply_null() : reply_error(installed.error()); };
  });
}

}  // namespace

// If the configuration is rejected, setup fails and neither operation is registered.
Plugin updater_plugin(std::shared_ptr<Bridge> bridge, UpdaterOptions options) {
  return Plugin{"updater", nlohmann::json::object(), [bridge, options](App& app) -> Outcome<Unit> {
                  auto config = updater_config(app, options);
                  if (!config) return fail(config.error());
                  const auto updater = std::make_shared<Updater>(std::move(config).value());
                  // Operations live inside the bridge, so they hold it by plain pointer.
                  Bridge* b = bridge.get();
                  // The page calls the two operations under these names; both lambdas share the
                  // same Updater.
                  b->add_operation("plugin:updater|check", [b, updater](OperationCall& call) { check(b, updater, call); });
                  b->add_operation("plugin:updater|download_and_install", [b, updater](OperationCall& call) {
                    download_and_install(b, updater, call);
                  });
                  return Unit{};
                }};
}

}  // namespace shell
