#pragma once

// Fetching a released update: the manifest from the configured endpoint, the package over
// HTTPS into a private folder, and its minisign signature checked against the configured key.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "config/semver.h"
#include "core/json.h"
#include "core/result.h"

namespace update {

// Where the manifest says this platform's package lies.
struct UpdatePackage {
  std::string version;
  std::string url;
  std::string signature;              // the signature file, or the Base64 of it
  std::optional<std::uint64_t> size;  // bytes, when the manifest names them
};

// The package that a manifest offers this executable, when it offers a newer version.
std::optional<UpdatePackage> package_of(const norva::Json& manifest, const config::SemVer& current,
                                        std::string_view platform);

// What a download reports as it goes: the announced length (0 when none) once the answer
// starts, each piece as it arrives, and the end.
struct DownloadEvents {
  std::function<void(std::uint64_t content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
  std::function<void()> finished;
};

// The private folder that downloads go to (made 0700): $XDG_CACHE_HOME/norva/updates.
std::filesystem::path update_download_folder();

// Downloads the package into `folder` and checks its size and signature against
// `pubkey` (Base64 of a minisign key file). Answers the verified file; on any failure the
// file is gone and the reply is the reason.
norva::Result<std::filesystem::path> download_verified(const UpdatePackage& package,
                                                       const std::filesystem::path& folder,
                                                       const std::string& pubkey,
                                                       const DownloadEvents& events);

// The manifest of the configured endpoint and the package it offers; "No update is available."
// when it offers nothing newer.
norva::Result<UpdatePackage> find_update(const config::SemVer& current);

}  // namespace update
