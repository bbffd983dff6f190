#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::db {

// The largest preset file that is read, 4 MiB. A preset's state is a few
// kilobytes, so this leaves room for any real preset and keeps a huge file
// (or what poses as one) from being read into memory whole.
inline constexpr std::size_t kMaxPresetFileBytes = 4 * 1024 * 1024;

struct PresetMeta {
    std::string product;
    std::string pluginVersion;
    std::string name;
    std::string author;
    std::string description;
    std::vector<std::string> tags;
};

struct PresetDocument {
    PresetMeta meta;
    std::vector<std::uint8_t> data;
};

struct DecodeResult {
    bool success = false;
    std::string error;
    PresetDocument document;
};

// Reads the metadata of preset files of one or more extensions.
class PresetCodec {
public:
    virtual ~PresetCodec() = default;
    virtual std::vector<std::string> extensions() const = 0;
    virtual std::optional<PresetMeta> readMetadata(std::span<const std::uint8_t> bytes,
                                                   std::string_view path) const = 0;
};

// The built-in reader of "tesk-preset" files.
class TkPresetCodec : public PresetCodec {
public:
    explicit TkPresetCodec(std::vector<std::string> extensions);

    std::vector<std::string> extensions() const override;
    std::optional<PresetMeta> readMetadata(std::span<const std::uint8_t> bytes,
                                           std::string_view path) const override;

private:
    std::vector<std::string> extensionList;
};

std::string encodeTkPreset(const PresetDocument& document);
DecodeResult decodeTkPreset(std::span<const std::uint8_t> bytes);
std::optional<PresetMeta> readTkPresetMeta(std::span<const std::uint8_t> bytes);

std::string base64Encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace tesk::db
