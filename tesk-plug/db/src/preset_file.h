#pragma once

#include <cstddef>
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

// The longest texts a preset keeps, in characters (Unicode code points). Presets are
// shared, and a text of a megabyte would otherwise be indexed, searched, drawn and put
// into text fields that cannot hold it (JUCE's TextEditor counts a word's characters in
// 16 bits), and an author saved as the default one would outgrow the settings file.
// Readers cut a longer text at a character boundary instead of refusing the file, so
// every shared preset still loads; the preset UI lets no one type past these lengths.
// The writer writes what it is given; the library cuts the texts before it saves them,
// so that its files and rows hold what a reader gives. The other limits of the format: JSON nested no
// deeper than kMaxJsonDepth (json_parse.h), and file names of at most
// kMaxBaseNameBytes before the extension (preset_names.h).
inline constexpr std::size_t kMaxNameChars = 256;
inline constexpr std::size_t kMaxAuthorChars = 256;
inline constexpr std::size_t kMaxTagChars = 64;
inline constexpr std::size_t kMaxDescriptionChars = 4000;

// The text up to its maxChars-th character. A character is a byte with the continuation
// bytes its lead announces (at most three), so valid UTF-8 counts its code points and is
// never cut inside a sequence; any other byte counts as a character of its own, so
// invalid text too keeps at most four bytes per character.
std::string limitText(std::string_view text, std::size_t maxChars);

// Name, author, description and every tag cut to their limits.
void limitTexts(PresetMeta& meta);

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
