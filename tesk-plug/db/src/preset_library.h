#pragma once

#include "database.h"
#include "file_system.h"
#include "preset_file.h"
#include "preset_indexer.h"
#include "preset_store.h"
#include "retry_runner.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::db {

struct PresetLibraryConfig {
    std::string product;
    std::string pluginVersion;
    std::string dbPath;
    std::string userDir;
    std::string factoryDir;
    std::vector<std::string> extraRoots;
    std::vector<std::string> extensions{".tkpreset"};
};

struct SaveOptions {
    bool overwrite = false;
};

struct SaveResult {
    bool success = false;
    std::string path;
    std::string error;
    bool alreadyExists = false;
};

struct LoadResult {
    bool success = false;
    std::string error;
    PresetDocument document;
};

// The one object through which a plug-in uses its presets: the index
// connection, the store over it, the background indexer and the file actions.
// Thread-safe: one mutex guards every use of the connection.
class PresetLibrary {
public:
    PresetLibrary(PresetLibraryConfig config, FileSystem& fs, const PresetCodec* codec = nullptr);
    ~PresetLibrary();

    PresetLibrary(const PresetLibrary&) = delete;
    PresetLibrary& operator=(const PresetLibrary&) = delete;

    bool open();
    bool isOpen() const;
    void requestScan();
    void poll();
    ScanStatus scanStatus() const;

    std::vector<PresetRow> search(const PresetQuery& query) const;
    std::vector<TagCount> tagCounts(const PresetQuery& query) const;
    std::optional<PresetRow> byPath(std::string_view path) const;
    std::int64_t count() const;

    SaveResult save(const PresetDocument& document, SaveOptions options);
    LoadResult load(std::string_view path) const;
    bool remove(std::string_view path, std::string& error);
    SaveResult updateMetadata(std::string_view path, const PresetMeta& meta, SaveOptions options);

    std::string lastError() const;

private:
    bool openIndex();
    // Under `checkpointMutex` and `mutex`.
    void openCheckpointer();
    // Copies the index's log into its file once it holds `fromFrames` frames,
    // on a connection of its own: a commit under `mutex` then never waits for
    // the disk, and nor does a search behind it. Any thread, never under
    // `mutex`.
    void checkpointLog(int fromFrames);
    // After a user's change of the index: its log is copied back once it has
    // grown.
    void wroteIndex();
    // Once no reader holds back the log any more, copies it and cuts it where
    // it is longer than the limit, on the checkpointer's connection. Waits
    // only for `mutex`, and only around a look at the data version; false
    // when it could not do its work yet.
    bool cutLogOnceUnread();
    bool indexFileIsDamaged() const;
    void moveIndexAside();
    bool isOpenLocked() const;
    std::optional<PresetRow> indexedRow(std::string_view path, std::string& error) const;
    std::string presetFileName(const std::string& base) const;
    // The stamp of the file that the write just made put in place.
    FileStamp stampOfWrite(std::size_t textLength) const;
    LoadResult decodePreset(const std::vector<std::uint8_t>& bytes) const;
    bool liesInFactoryFolder(const std::string& path) const;
    CreateOutcome replaceFile(const std::string& path, const std::string& text);
    // Where a name leads in its folder: nowhere, to the entry that the
    // folder lists (in a folder that ignores case, maybe under another
    // spelling), or to an entry that the library cannot tell. Where the
    // folder's names must tell, they are read once, with no look at any
    // entry; only the few names that fold as this one does are looked at.
    struct ListedName {
        enum class Kind { Free, Listed, Unknown };
        Kind kind = Kind::Free;
        std::string path; // as the folder lists it, for Listed
    };
    // A folder's names, read the first time a name in it needs them, for
    // the lookups of one operation before it writes.
    class OneListing {
    public:
        bool wasRead() const;
        const FolderNames& of(const FileSystem& fs, const std::string& folder);

    private:
        std::string listedFolder;
        std::optional<FolderNames> listing;
    };
    // What an edit found out before it writes: where the preset's name and
    // the name it takes lead, and so how its new version gets there.
    struct EditPlan {
        std::string from;
        std::string target;
        bool renamed = false;
        ListedName fromListed;
        ListedName targetListed;
        bool targetTaken = false;
        // The new name is another spelling of the preset's own entry, in a
        // folder that ignores case.
        bool sameEntry = false;
        bool overwrite = false;
        // The file that an overwrite replaces, as its folder lists it.
        std::optional<std::string> replaced;
        // The stamp of the file behind a link in the new name's place.
        std::optional<FileStamp> linkedFrom;
    };
    // The steps of updateMetadata, in order. Each that can fail says why in
    // `result`.
    PresetMeta editedMeta(const PresetMeta& meta) const;
    std::optional<EditPlan> lookUpNames(const std::string& from, const std::string& target, SaveResult& result);
    // The preset's file as loaded, with its data and plug-in version taken
    // into `document`.
    std::optional<std::vector<std::uint8_t>> readEditedPreset(const std::string& path,
                                                              PresetDocument& document,
                                                              SaveResult& result) const;
    // False where the new name is taken and may not be (alreadyExists set),
    // or cannot be told from the preset's own.
    bool decideHowToWrite(EditPlan& plan, SaveOptions options, SaveResult& result);
    std::optional<FileStamp> writeEdit(const EditPlan& plan,
                                       const std::vector<std::uint8_t>& loaded,
                                       const std::string& text,
                                       SaveResult& result);
    void indexEdit(const PresetRow& row,
                   const EditPlan& plan,
                   const PresetMeta& meta,
                   const FileStamp& stamp,
                   SaveResult& result);
    // The spelling under which the folder keeps the edited preset's file.
    std::string keptSpellingAfter(const EditPlan& plan, const SaveResult& result);
    // The file that a write to `path` replaces (FileSystem::writeTargetOf),
    // or nothing with the reason in `result`.
    std::optional<std::string> writeTargetFor(const std::string& path, SaveResult& result) const;
    // The one rule by which every edit, rename and deletion tells the version
    // it means from another: the same bytes are the same preset, whoever
    // wrote them. A name that holds nothing holds another version; one whose
    // file cannot be read is neither.
    enum class Version { Expected, Other, Unreadable };
    Version versionAt(const std::string& path, std::span<const std::uint8_t> expected) const;
    // True where `path` holds the loaded version; else false with the reason
    // in `error`.
    bool holdsLoadedVersion(const std::string& path, const std::vector<std::uint8_t>& loaded, std::string& error) const;
    // A new version written to a hidden file beside the name it is for.
    struct Written {
        std::string path;
        FileStamp stamp;
    };
    std::optional<Written> writeBeside(const std::string& file, const std::string& text, SaveResult& result);
    // The steps of an edit that put its new version `text` in place of the
    // version `loaded`. Each gives the stamp of what it wrote, or nothing,
    // with the reason in `result` (and alreadyExists set where the new name
    // was taken). Each keeps the promise stated beside FileSystem, whatever
    // step the process dies after.
    //
    // An edit in place swaps a new file into the name in one step and takes
    // it back if what came out was not the loaded version; where the file
    // system has no swap, the new file is renamed over the name once the
    // name was seen to hold the loaded version. It writes through links to
    // the file, as a save does.
    std::optional<FileStamp> rewriteInPlace(const std::string& path,
                                            const std::vector<std::uint8_t>& loaded,
                                            const std::string& text,
                                            SaveResult& result);
    std::optional<FileStamp> renameOverLoadedVersion(const Written& written,
                                                     const std::string& file,
                                                     const std::vector<std::uint8_t>& loaded,
                                                     SaveResult& result);
    // A rename that changes only the letter case, where the folder ignores
    // case: the edit in place, then the name's new spelling, read back.
    // Where that rename fails, the stamp of the edit comes with the reason
    // in `result`.
    std::optional<FileStamp> rewriteUnderNewSpelling(const std::string& from,
                                                     const std::string& target,
                                                     const std::vector<std::uint8_t>& loaded,
                                                     const std::string& text,
                                                     SaveResult& result);
    // A rename: the new name is written, replacing the file there only where
    // `overwrite` allows it and one is there, and then the old name is
    // removed while it still holds the loaded version; otherwise the new name
    // is undone.
    std::optional<FileStamp> moveToNewName(const std::string& from,
                                           const std::string& target,
                                           bool overwrite,
                                           const std::vector<std::uint8_t>& loaded,
                                           const std::string& text,
                                           SaveResult& result);
    std::optional<FileStamp> moveToFreeName(const std::string& from,
                                            const std::string& target,
                                            const std::vector<std::uint8_t>& loaded,
                                            const std::string& text,
                                            SaveResult& result);
    std::optional<FileStamp> moveOverName(const std::string& from,
                                          const std::string& target,
                                          const std::vector<std::uint8_t>& loaded,
                                          const std::string& text,
                                          SaveResult& result,
                                          bool& vanished);
    // A hidden copy of the file at `file` in `copy`, where one is there to be
    // kept; false with the reason in `result` where it could not be made.
    bool copyBeside(const std::string& file, std::optional<std::string>& copy, SaveResult& result);
    // The last step of a rename: the old name goes while it holds the
    // loaded version; else the new name is undone, `replaced` (what the new
    // version took the place of, swapped out or copied) going back in.
    std::optional<FileStamp> leaveOldName(const std::string& from,
                                          const std::string& file,
                                          const std::optional<std::string>& replaced,
                                          const FileStamp& written,
                                          const std::string& text,
                                          const std::vector<std::uint8_t>& loaded,
                                          SaveResult& result);
    // True when the file at `path` holds `text`, the new version written.
    bool isWhatWasWritten(const std::string& path, const std::string& text) const;
    // Takes the old name of a preset that is under its new name already
    // away, where it holds the loaded version and `newName` still holds a
    // file; else leaves it, or what another writer put there, as it was, and
    // says why in `error`.
    bool removeLoadedVersion(const std::string& path,
                             const std::vector<std::uint8_t>& loaded,
                             const std::string& newName,
                             std::string& error);
    bool removeIfLoadedVersion(const std::string& path, const std::vector<std::uint8_t>& loaded, std::string& error);
    // Puts `displaced`, which a swap took out of `file` or a copy kept of
    // it, back in. Where a third writer has replaced the version written
    // there (`text`) since, theirs stays, and `error` says where the
    // displaced file was kept.
    void putBackDisplaced(const std::string& displaced,
                          const std::string& file,
                          const std::string& text,
                          std::string& error);
    ListedName listedNameOf(const std::string& path);
    ListedName listedNameOf(const std::string& path, OneListing& folder);
    // True where the index has a row for `path` and for no other spelling of
    // it. The index names each preset as its folder listed it, so the name
    // then reaches the entry listed so, whether the folder tells case apart
    // or not, and no listing need tell. Should another program have given
    // the file another spelling since, the row keeps the old one until the
    // next scan, and the name still reaches the file. Asked only of a file
    // name that is ASCII, for which the index finds every spelling that a
    // folder may fold as it (caseFoldKey); any other name (été and ÉTÉ, σ
    // and Σ) is always left to the folder's names: an index that folded
    // more narrowly than the folder would take a leftover row for the
    // preset's own.
    bool indexHoldsOnlyThisSpelling(const std::string& path);
    // True where both names lead to one entry that the folder lists.
    static bool isOneEntry(const ListedName& a, const ListedName& b);
    // The path under the name that its folder keeps for the file it reaches,
    // which in a folder that ignores case may be another spelling; the path
    // itself where that cannot be told; nothing when no file is there.
    std::optional<std::string> keptSpelling(const std::string& path);
    // True when `path` reaches a file that the folder keeps as `kept`, and
    // another row names it so: the row of `path` is a leftover.
    bool isStaleSpelling(const std::string& path, const std::string& kept) const;
    void dropRow(const std::string& path);
    // The stamp of the file that a write to `path` replaces through a link,
    // taken before the write; nothing where no link is in the way.
    std::optional<FileStamp> stampBehindLink(const std::string& path) const;
    // The other rows that name the file which `written` now reaches: the
    // link's target under its own name, and other links to it. Looked for
    // among the rows that had the file's stamp before the write, and at the
    // target's own path.
    std::vector<std::string> otherRowsOfFile(const std::string& written, const FileStamp& before) const;
    // Under `mutex`, inside a transaction: the rows at `paths` take the
    // texts and stamp of `written`.
    bool followWrittenRow(const std::vector<std::string>& paths, const PresetRow& written);
    // Under `mutex`, inside a transaction.
    bool removeRowsOfOtherSpellings(const std::string& kept, std::initializer_list<std::string> spellings);

    PresetLibraryConfig config;
    FileSystem& fs;
    std::unique_ptr<TkPresetCodec> ownCodec;
    const PresetCodec* codec = nullptr;
    mutable std::mutex mutex;
    Database db;
    PresetStore store;
    // Only checkpoints the log of db's file; guarded by checkpointMutex.
    std::mutex checkpointMutex;
    Database checkpointer;

public:
    // Rises after every committed change of the index; the preset views
    // compare it with the value they saw last.
    std::atomic<std::uint64_t> changeCounter{0};

private:
    std::unique_ptr<PresetIndexer> indexer;
    // Started by a checkpoint that a reader held back; see cutLogOnceUnread.
    RetryRunner logCutter;
    std::chrono::steady_clock::time_point lastPoll{};
    std::int64_t lastDataVersion = -1;
    bool opened = false;
};

} // namespace tesk::db
