#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/semver.h"

namespace config {

// Package identity.
inline constexpr std::string_view kProductName = "Norva";
inline constexpr std::string_view kVersionText = "1.0.98";
inline constexpr std::string_view kDescription = "Norva - your notes, remembered.";
inline constexpr std::string_view kAuthors = "Norva";
inline constexpr std::string_view kShortName = "norva";
// Also the D-Bus name under which the single instance registers.
inline constexpr std::string_view kIdentifier = "app.norva.Norva";
inline constexpr std::string_view kWebsite = "https://norva.app";

// The application's pages are served on this scheme and origin; only they reach the bridge.
inline constexpr std::string_view kAppScheme = "norva-app";
inline constexpr std::string_view kAppOrigin = "norva-app://localhost";
// Previews of bot-made files.
inline constexpr std::string_view kPreviewScheme = "norvafile";
// The speech-to-text service that dictation streams to over a WebSocket: the one address
// outside the application that its pages connect to themselves.
inline constexpr std::string_view kSpeechHost = "api.deepgram.com";

// The deep-link schemes, in the order the configuration lists them.
inline constexpr std::array<std::string_view, 2> kDeepLinkSchemes = {"norvaai", "norva"};

// The update endpoint; `{{target}}` and `{{arch}}` are filled before the manifest is fetched.
inline constexpr std::string_view kUpdaterEndpoint =
    "https://download.norva.app/updater/{{target}}-{{arch}}.json";
// Base64 of a two-line minisign public-key file; the private half signs released updates.
inline constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzMwMzA3MDgwRUVBQ0VDNwpSV1RIenVvT0NBY0RjNj"
    "NtN1lpMzdpaHJVL1Y0YkNMNkMrdkgyZDdnc2FpZ0VBbkhqbEoweTE2dgo=";

// The team service's API host: the only host the interface's web requests may reach.
inline constexpr std::string_view kTeamApiHost = "api.norva.app";

// Where the user gets Ollama, the local model server, when the brain download finds none.
inline constexpr std::string_view kOllamaDownloadUrl = "https://ollama.com/download";

struct Rgba {
  std::uint8_t r, g, b, a;
};

// The interface's two colour sets as the window's own parts (its menu bar, the colour behind the
// page) draw them, so that they read as one with the page in either theme.
struct NativeColours {
  Rgba paper;  // background
  Rgba ink;    // text
  Rgba accent;
};
inline constexpr NativeColours kLightColours{
    .paper = {250, 247, 240, 255}, .ink = {44, 42, 36, 255}, .accent = {42, 95, 219, 255}};
inline constexpr NativeColours kDarkColours{
    .paper = {29, 27, 22, 255}, .ink = {236, 230, 216, 255}, .accent = {42, 95, 219, 255}};

// The configured window. Only what the desktop shell acts on is carried; the rest keeps the
// platform's defaults.
struct WindowConfig {
  std::string_view label;
  std::string_view url;  // relative to the application origin
  std::string_view title;
  int width, height;
  int min_width, min_height;
  bool center;
  bool hidden_title;
  Rgba background;
  bool resizable, maximizable, minimizable, closable, decorations;
  bool visible, focus;
  bool always_on_top, skip_taskbar, visible_on_all_workspaces;
  bool drag_drop_enabled;
  bool zoom_hotkeys_enabled;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .url = "index.html",
    .title = "Norva",
    .width = 1240,
    .height = 800,
    .min_width = 880,
    .min_height = 600,
    .center = true,
    .hidden_title = true,
    .background = {250, 247, 240, 255},
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .decorations = true,
    .visible = true,
    .focus = true,
    .always_on_top = false,
    .skip_taskbar = false,
    .visible_on_all_workspaces = false,
    .drag_drop_enabled = true,
    .zoom_hotkeys_enabled = false,
};

// The built context: everything above with the version parsed. Built once at start-up.
struct AppContext {
  SemVer version;
  const WindowConfig* main_window = &kMainWindow;
};

// Fails (with the reason) when a built-in value does not hold, e.g. a version that is no
// semantic version.
std::optional<AppContext> build_app_context(std::string* why = nullptr);

// The update manifest's address for this operating system and processor, from the configured
// endpoint (or the test setting NORVA_TEST_UPDATER_ENDPOINT), or from the one given.
std::string update_manifest_url(std::string_view target, std::string_view arch);
std::string update_manifest_url(std::string_view target, std::string_view arch,
                                std::string_view endpoint);

// The operating-system and processor names that fill the endpoint here ("linux", "x86_64").
std::string_view update_target();
std::string_view update_arch();

}  // namespace config
