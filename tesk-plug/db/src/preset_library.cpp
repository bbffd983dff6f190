#include "preset_library.h"

#include "case_fold.h"
#include "preset_names.h"
#include "search_normalize.h"

#include <algorithm>
#include <ctime>
#include <iterator>

namespace tesk::db {

namespace {

constexpr std::string_view kNotOpen = "preset library is not open";
constexpr std::string_view kUntitled = "Untitled";
constexpr std::string_view kChangedWhileEdited =
    "the preset file was changed by another program while it was being edited; the edit was not saved";
constexpr std::string_view kMayBeItsOwnFile =
    "could not tell whether the new name is another spelling of the preset's own file; the preset was not renamed";
constexpr std::string_view kMayBeAnotherPresetsFile =
    "could not tell whether the preset's name is another spelling of another preset's file; the preset was not "
    "deleted";
constexpr auto kPollInterval = std::chrono::milliseconds(500);
// A scan checkpoints the log, outside the library's mutex, once it holds
// SQLite's own mark of frames (4 MB with the default page size), and once
// more at its end: a first scan writes many times that, and each checkpoint
// waits for the disk. A save, an edit or a deletion does from a quarter of
// that on, so that several writers at once keep the log within a few MB and
// a library left alone leaves less than 1 MB; at once after each one, the
// disk's sync would make a save many times slower. The commits themselves
// leave the log to grow a few times more before they checkpoint it under
// the mutex, so that they never get there first.
constexpr int kScanCheckpointFrames = 1000;
constexpr int kCheckpointFrames = 256;
constexpr int kInlineCheckpointFrames = 4000;
// The next commit that starts a copied log again cuts the file to this. The
// library cuts it itself only where a reader held it back (see below):
// cutting rewrites the log's header, which every other connection to the
// index, in this process and in others, takes for a commit, and its search
// cache then reads every preset again. The last connection to close removes
// the file.
constexpr std::string_view kLimitLogFile = "PRAGMA journal_size_limit=1048576";
// A reader that outlasts many commits keeps them from starting the log
// again, and it grows past that limit without end. Once the reader has
// ended, no commit may come to cut it. Nothing tells when a reader ends: the
// library looks this often, and then cuts the file, once per such log.
constexpr auto kLogCutInterval = std::chrono::seconds(1);

DatabaseOptions indexDatabaseOptions()
{
    DatabaseOptions options;
    options.readOnly = false;
    options.busyTimeoutMs = 5000;
    options.wal = true;
    options.foreignKeys = true;
    return options;
}

std::span<const std::uint8_t> textBytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::size_t lastSeparator(std::string_view path)
{
    return path.find_last_of("/\\");
}

std::string fileStemOf(std::string_view path)
{
    const std::size_t slash = lastSeparator(path);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string folderOf(std::string_view path)
{
    const std::size_t slash = lastSeparator(path);
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string nameOf(std::string_view path)
{
    const std::size_t slash = lastSeparator(path);
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

char swappedCase(char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

// The path with the ASCII letters of its file name in the other case.
std::string withNameCaseSwapped(std::string path)
{
    const std::size_t slash = lastSeparator(path);
    for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < path.size(); ++i)
        path[i] = swappedCase(path[i]);
    return path;
}

// The file name that a preset's name gives, without its extension; a name
// that gives none becomes "Untitled".
std::string fileBaseOf(PresetMeta& meta)
{
    std::string base = sanitizeBaseName(meta.name);
    if (base.empty()) {
        base = kUntitled;
        meta.name = kUntitled;
    }
    return base;
}

SaveResult alreadyExists(const std::string& path, const std::string& base)
{
    SaveResult result;
    result.path = path;
    result.alreadyExists = true;
    result.error = "a preset named \"" + base + "\" already exists";
    return result;
}

} // namespace

PresetLibrary::PresetLibrary(PresetLibraryConfig libraryConfig, FileSystem& fileSystem, const PresetCodec* givenCodec)
    : config(std::move(libraryConfig)),
      fs(fileSystem),
      store(db, config.product),
      logCutter(kLogCutInterval, [this] { return cutLogOnceUnread(); })
{
    if (config.extensions.empty())
        config.extensions = {".tkpreset"};
    if (givenCodec == nullptr) {
        ownCodec = std::make_unique<TkPresetCodec>(config.extensions);
        codec = ownCodec.get();
    } else {
        codec = givenCodec;
    }
    indexer = std::make_unique<PresetIndexer>(store,
                                              mutex,
                                              fs,
                                              *codec,
                                              IndexerRoots{config.userDir, config.factoryDir, config.extraRoots},
                                              changeCounter,
                                              IndexerOptions{48,
                                                             25,
                                                             [this] { checkpointLog(kScanCheckpointFrames); },
                                                             [this] { checkpointLog(1); }});
}

PresetLibrary::~PresetLibrary()
{
    // A scan calls back into the library: it ends before anything else goes.
    // Its checkpoints may start the log's cutter, which ends next.
    indexer.reset();
    logCutter.stop();
}

bool PresetLibrary::open()
{
    // In the order in which the log's cutter takes them.
    std::lock_guard<std::mutex> checkpointing(checkpointMutex);
    std::lock_guard<std::mutex> lock(mutex);
    if (opened)
        return true;
    if (!openIndex()) {
        // The index holds nothing that the preset files do not: a file that is
        // no database is put aside, never deleted, and a new index is built.
        // A busy, locked or read-only one is left as it is.
        if (!indexFileIsDamaged())
            return false;
        db.close();
        moveIndexAside();
        if (!openIndex())
            return false;
    }
    openCheckpointer();
    if (!config.userDir.empty())
        fs.createDirectories(config.userDir);
    lastDataVersion = db.dataVersion();
    lastPoll = std::chrono::steady_clock::now();
    opened = true;
    return true;
}

bool PresetLibrary::openIndex()
{
    return db.open(config.dbPath, indexDatabaseOptions()) && db.exec(kLimitLogFile) && registerNormFunction(db)
        && store.initSchema(config.pluginVersion);
}

void PresetLibrary::openCheckpointer()
{
    // Without it, commits go on checkpointing the log themselves. It cuts a
    // log that a reader held back to the same limit as the commits.
    if (checkpointer.open(config.dbPath, indexDatabaseOptions()) && checkpointer.exec(kLimitLogFile))
        db.deferCheckpoints(kInlineCheckpointFrames);
}

void PresetLibrary::checkpointLog(int fromFrames)
{
    if (db.logFrames() < fromFrames)
        return;
    Database::LogCopy copy = Database::LogCopy::Failed;
    {
        // One that cannot copy the log now (another checkpoint or a cut
        // runs) leaves it to the next commit, rather than wait for the disk.
        std::unique_lock<std::mutex> lock(checkpointMutex, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        copy = checkpointer.checkpoint();
    }
    if (copy == Database::LogCopy::HeldBack)
        logCutter.start();
}

void PresetLibrary::wroteIndex()
{
    checkpointLog(kCheckpointFrames);
}

bool PresetLibrary::cutLogOnceUnread()
{
    // Copying and cutting wait for the disk, a long log's cut for a while:
    // never under `mutex`, which every search takes.
    std::unique_lock<std::mutex> checkpointing(checkpointMutex, std::try_to_lock);
    if (!checkpointing.owns_lock() || checkpointer.checkpoint() != Database::LogCopy::Whole)
        return false;
    // The library's own connection takes the emptied log for another
    // writer's commit, and its searches would read every preset again. So
    // where the checkpointer saw no other connection commit meanwhile, what
    // the library's own saw move is the cut alone, and is overlooked.
    const std::int64_t othersBefore = checkpointer.dataVersion();
    std::int64_t seen = -1;
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen = db.dataVersion();
    }
    if (!checkpointer.cutLongLog())
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    if (othersBefore != -1 && checkpointer.dataVersion() == othersBefore)
        db.overlookMovesSince(seen);
    return true;
}

bool PresetLibrary::indexFileIsDamaged() const
{
    if (db.lastErrorIsDamagedFile())
        return true;
    // SQLite cannot open a folder at all; anything else that is no regular
    // file stands in the index's place just as well.
    return !db.isOpen() && fs.exists(config.dbPath) && !fs.stamp(config.dbPath);
}

void PresetLibrary::moveIndexAside()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    const std::string aside = config.dbPath + ".corrupt-" + stamp;

    // Another index put aside in the same second keeps its name.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string name = attempt == 1 ? aside : aside + "-" + std::to_string(attempt);
        const CreateOutcome moved = fs.renameToNewName(config.dbPath, name);
        if (moved == CreateOutcome::AlreadyExists)
            continue;
        if (moved == CreateOutcome::Created)
            // The log and the shared memory of the old file would be read into
            // the new one.
            for (const char* companion : {"-wal", "-shm"})
                if (fs.exists(config.dbPath + companion))
                    fs.renameToNewName(config.dbPath + companion, name + companion);
        return;
    }
}

bool PresetLibrary::isOpenLocked() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return opened;
}

bool PresetLibrary::isOpen() const
{
    return isOpenLocked();
}

void PresetLibrary::requestScan()
{
    if (isOpenLocked())
        indexer->requestScan();
}

void PresetLibrary::poll()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPoll < kPollInterval)
        return;
    lastPoll = now;

    std::int64_t version = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!opened)
            return;
        version = db.dataVersion();
    }
    if (version != lastDataVersion) {
        lastDataVersion = version;
        changeCounter.fetch_add(1);
    }
}

ScanStatus PresetLibrary::scanStatus() const
{
    return indexer->snapshot();
}

std::vector<PresetRow> PresetLibrary::search(const PresetQuery& query) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!opened)
        return {};
    return store.search(query);
}

std::vector<TagCount> PresetLibrary::tagCounts(const PresetQuery& query) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!opened)
        return {};
    return store.tagCounts(query);
}

std::optional<PresetRow> PresetLibrary::byPath(std::string_view path) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!opened)
        return std::nullopt;
    return store.byPath(path);
}

std::int64_t PresetLibrary::count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!opened)
        return 0;
    return store.count();
}

std::string PresetLibrary::presetFileName(const std::string& base) const
{
    return base + config.extensions.front();
}

FileStamp PresetLibrary::stampOfWrite(std::size_t textLength) const
{
    // The path itself may hold another writer's file by now: a row with that
    // file's stamp and this write's texts would look unchanged to every scan.
    if (const std::optional<FileStamp> stamp = fs.writtenStamp())
        return *stamp;
    // No file has this stamp, so the next scan reads the file.
    FileStamp unknown;
    unknown.sizeBytes = static_cast<std::int64_t>(textLength);
    return unknown;
}

SaveResult PresetLibrary::save(const PresetDocument& document, SaveOptions options)
{
    SaveResult result;
    if (!isOpenLocked()) {
        result.error = kNotOpen;
        return result;
    }
    if (config.userDir.empty()) {
        result.error = "no user preset folder configured";
        return result;
    }

    PresetDocument copy = document;
    if (copy.meta.product.empty())
        copy.meta.product = config.product;
    if (copy.meta.pluginVersion.empty())
        copy.meta.pluginVersion = config.pluginVersion;
    if (copy.meta.product != config.product) {
        result.error = "preset belongs to " + copy.meta.product + ", not " + config.product;
        return result;
    }
    // Cut as every reader cuts them, so the file, its row and a later scan
    // of the file hold the same texts.
    limitTexts(copy.meta);
    const std::string base = fileBaseOf(copy.meta);

    fs.createDirectories(config.userDir);
    const std::string path = fs.join(config.userDir, presetFileName(base));
    const bool existed = fs.exists(path);
    if (!options.overwrite && existed)
        return alreadyExists(path, base);
    // In a folder that ignores case, the file that an overwrite replaces may
    // be kept, and indexed, under another spelling.
    const ListedName before = existed ? listedNameOf(path) : ListedName{};
    const std::optional<std::string> replaced =
        existed ? std::optional(before.kind == ListedName::Kind::Listed ? before.path : path) : std::nullopt;

    const std::string text = encodeTkPreset(copy);
    const std::optional<FileStamp> linkedFrom = options.overwrite && existed ? stampBehindLink(path) : std::nullopt;
    const CreateOutcome written =
        options.overwrite ? replaceFile(path, text) : fs.writeNewFileAtomic(path, textBytes(text));
    if (written == CreateOutcome::AlreadyExists)
        return alreadyExists(path, base);
    if (written != CreateOutcome::Created) {
        result.error = withFailureReason("could not write " + path, fs);
        return result;
    }
    const FileStamp stamp = stampOfWrite(text.size());

    // The row names the file as the folder lists it, as a scan would. A name
    // that the folder listed as it is spelled keeps that spelling when its
    // file is replaced; one written over another spelling may keep either,
    // as its folder does.
    const bool keptAsIs = !existed || (before.kind == ListedName::Kind::Listed && before.path == path);
    const std::string kept = keptAsIs ? path : keptSpelling(path).value_or(path);
    PresetRow row;
    row.product = config.product;
    row.path = kept;
    row.root = config.userDir;
    row.isFactory = false;
    assignMetaAndStamp(row, copy.meta, stamp);
    const std::vector<std::string> others =
        linkedFrom ? otherRowsOfFile(kept, *linkedFrom) : std::vector<std::string>{};

    result.path = kept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The transaction is ours, not the store's, so SQLite's message is
        // read before the rollback replaces it with "not an error".
        Transaction tx(db);
        if (!tx.active || !removeRowsOfOtherSpellings(kept, {path, replaced.value_or(kept)}) || !store.upsert(row)
            || !followWrittenRow(others, row) || !tx.commit()) {
            result.error = "saved the file but could not index it: " + store.lastError();
            return result;
        }
    }
    changeCounter.fetch_add(1);
    wroteIndex();
    result.success = true;
    return result;
}

LoadResult PresetLibrary::load(std::string_view path) const
{
    const std::string filePath(path);
    const std::optional<std::vector<std::uint8_t>> bytes = fs.readFile(filePath);
    if (!bytes) {
        LoadResult result;
        result.error = withFailureReason("could not read " + filePath, fs);
        return result;
    }
    return decodePreset(*bytes);
}

LoadResult PresetLibrary::decodePreset(const std::vector<std::uint8_t>& bytes) const
{
    LoadResult result;
    DecodeResult decoded = decodeTkPreset(bytes);
    if (!decoded.success) {
        result.error = std::move(decoded.error);
        return result;
    }
    const std::string& product = decoded.document.meta.product;
    if (!product.empty() && product != config.product) {
        result.error = "this preset is for " + product + ", not " + config.product;
        return result;
    }

    result.success = true;
    result.document = std::move(decoded.document);
    return result;
}

std::optional<PresetRow> PresetLibrary::indexedRow(std::string_view path, std::string& error) const
{
    std::optional<PresetRow> row;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!opened) {
            error = kNotOpen;
            return std::nullopt;
        }
        row = store.byPath(path);
    }
    if (!row)
        error = "preset is not in the index";
    return row;
}

bool PresetLibrary::remove(std::string_view path, std::string& error)
{
    error.clear();
    const std::optional<PresetRow> row = indexedRow(path, error);
    if (!row)
        return false;
    if (row->isFactory || liesInFactoryFolder(row->path)) {
        error = "factory presets cannot be deleted";
        return false;
    }
    // A leftover row that reaches another row's file only leaves the index;
    // where the folder cannot tell which entry the name reaches, deleting
    // the one could delete the other, and nothing is deleted.
    const ListedName listed = listedNameOf(row->path);
    if (listed.kind == ListedName::Kind::Unknown) {
        error = kMayBeAnotherPresetsFile;
        return false;
    }
    const bool removesFile = listed.kind == ListedName::Kind::Listed && !isStaleSpelling(row->path, listed.path);
    if (removesFile && !fs.removeFile(row->path)) {
        error = withFailureReason("could not delete " + row->path, fs);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        Transaction tx(db);
        if (!tx.active || !store.remove(row->path) || !tx.commit()) {
            error = "deleted the file but could not update the index: " + store.lastError();
            return false;
        }
    }
    changeCounter.fetch_add(1);
    wroteIndex();
    return true;
}

SaveResult PresetLibrary::updateMetadata(std::string_view path, const PresetMeta& meta, SaveOptions options)
{
    SaveResult result;
    const std::optional<PresetRow> row = indexedRow(path, result.error);
    if (!row)
        return result;
    if (row->isFactory || liesInFactoryFolder(row->path)) {
        result.error = "factory presets cannot be edited";
        return result;
    }
    PresetDocument document;
    document.meta = editedMeta(meta);
    const std::string base = fileBaseOf(document.meta);
    const std::string target = fileStemOf(row->path) == base ? row->path
                                                             : fs.join(folderOf(row->path), presetFileName(base));

    std::optional<EditPlan> plan = lookUpNames(row->path, target, result);
    if (!plan)
        return result;
    const std::optional<std::vector<std::uint8_t>> loadedBytes = readEditedPreset(row->path, document, result);
    if (!loadedBytes)
        return result;
    if (!decideHowToWrite(*plan, options, result))
        return result.alreadyExists ? alreadyExists(target, base) : result;

    const std::string text = encodeTkPreset(document);
    const std::optional<FileStamp> stamp = writeEdit(*plan, *loadedBytes, text, result);
    if (!stamp)
        return result.alreadyExists ? alreadyExists(target, base) : result;
    indexEdit(*row, *plan, document.meta, *stamp, result);
    return result;
}

PresetMeta PresetLibrary::editedMeta(const PresetMeta& meta) const
{
    PresetMeta edited;
    edited.name = meta.name;
    edited.author = meta.author;
    edited.description = meta.description;
    edited.tags = meta.tags;
    edited.product = config.product;
    limitTexts(edited);
    return edited;
}

std::optional<PresetLibrary::EditPlan> PresetLibrary::lookUpNames(const std::string& from,
                                                                  const std::string& target,
                                                                  SaveResult& result)
{
    EditPlan plan;
    plan.from = from;
    plan.target = target;
    plan.renamed = target != from;
    // The new name is looked up first: where the folder's listing has to
    // tell it, that listing tells the old name too, so that both answers
    // come from one view of the folder, read once.
    OneListing folder;
    if (plan.renamed)
        plan.targetListed = listedNameOf(target, folder);
    plan.fromListed = listedNameOf(from, folder);
    // A leftover row that reaches another row's file is no preset of its
    // own: it leaves the index, and the file is not touched.
    if (plan.fromListed.kind == ListedName::Kind::Listed && isStaleSpelling(from, plan.fromListed.path)) {
        dropRow(from);
        result.error = "preset is not in the index";
        return std::nullopt;
    }
    return plan;
}

std::optional<std::vector<std::uint8_t>> PresetLibrary::readEditedPreset(const std::string& path,
                                                                        PresetDocument& document,
                                                                        SaveResult& result) const
{
    std::optional<std::vector<std::uint8_t>> bytes = fs.readFile(path);
    if (!bytes) {
        result.error = withFailureReason("could not read " + path, fs);
        return std::nullopt;
    }
    LoadResult loaded = decodePreset(*bytes);
    if (!loaded.success) {
        result.error = std::move(loaded.error);
        return std::nullopt;
    }
    document.data = std::move(loaded.document.data);
    document.meta.pluginVersion = loaded.document.meta.pluginVersion.empty() ? config.pluginVersion
                                                                             : loaded.document.meta.pluginVersion;
    return bytes;
}

bool PresetLibrary::decideHowToWrite(EditPlan& plan, SaveOptions options, SaveResult& result)
{
    plan.targetTaken = plan.renamed && plan.targetListed.kind != ListedName::Kind::Free;
    // A rename that changes only the letter case, where the folder ignores
    // case, leads back to the preset's own file, whatever number the file
    // system gives each spelling.
    plan.sameEntry = plan.targetTaken && isOneEntry(plan.fromListed, plan.targetListed);
    const bool overAnother = plan.targetTaken && !plan.sameEntry;
    // Where either name's entry cannot be told, replacing the one could
    // delete the other: neither is touched, with or without overwrite, so
    // the user is not asked to overwrite what may be the preset itself.
    if (overAnother
        && (plan.targetListed.kind == ListedName::Kind::Unknown || plan.fromListed.kind == ListedName::Kind::Unknown)) {
        result.error = kMayBeItsOwnFile;
        return false;
    }
    if (overAnother && !options.overwrite) {
        result.alreadyExists = true;
        return false;
    }
    // The file that an overwrite replaces may be kept, and indexed, under
    // another spelling.
    if (overAnother)
        plan.replaced = plan.targetListed.path;
    // A link in the new name's place that leads to this very file would carry
    // the new version through to it, and removing the old name would then
    // delete it: the link goes first, and the preset takes the name anew.
    const std::optional<std::string> behindTarget = overAnother ? fs.writeTargetOf(plan.target) : std::nullopt;
    const bool linkToItself =
        behindTarget && *behindTarget != plan.target && fs.sameFile(plan.from, *behindTarget);
    if (linkToItself && !fs.removeFile(plan.target)) {
        result.error = withFailureReason("could not delete " + plan.target, fs);
        return false;
    }
    // Overwriting allows the new name to be taken; it is taken as it is
    // found when the file is written.
    plan.overwrite = options.overwrite && !linkToItself;
    const bool inPlace = !plan.renamed || plan.sameEntry;
    if (inPlace || (plan.overwrite && plan.targetTaken))
        plan.linkedFrom = stampBehindLink(plan.target);
    return true;
}

std::optional<FileStamp> PresetLibrary::writeEdit(const EditPlan& plan,
                                                 const std::vector<std::uint8_t>& loaded,
                                                 const std::string& text,
                                                 SaveResult& result)
{
    // Whatever another writer put in the preset's place since it was loaded
    // stays: an edit replaces, and a rename removes, only the loaded version.
    // An edit in place reaches through links to the file, as a write would; a
    // rename takes the name itself away.
    if (!plan.renamed)
        return rewriteInPlace(plan.from, loaded, text, result);
    if (plan.sameEntry)
        return rewriteUnderNewSpelling(plan.from, plan.target, loaded, text, result);
    return moveToNewName(plan.from, plan.target, plan.overwrite, loaded, text, result);
}

void PresetLibrary::indexEdit(const PresetRow& row,
                              const EditPlan& plan,
                              const PresetMeta& meta,
                              const FileStamp& stamp,
                              SaveResult& result)
{
    // The row names the file as the folder lists it, as a scan would.
    const std::string kept = keptSpellingAfter(plan, result);
    PresetRow updated = row;
    updated.path = kept;
    assignMetaAndStamp(updated, meta, stamp);
    const std::vector<std::string> others =
        plan.linkedFrom ? otherRowsOfFile(kept, *plan.linkedFrom) : std::vector<std::string>{};

    result.path = kept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Transaction tx(db);
        bool ok = tx.active
               && removeRowsOfOtherSpellings(kept, {row.path, plan.target, plan.replaced.value_or(kept)});
        if (ok)
            ok = store.upsert(updated) && followWrittenRow(others, updated);
        if (!ok || !tx.commit()) {
            result.error = "wrote the file but could not update the index: " + store.lastError();
            return;
        }
    }
    changeCounter.fetch_add(1);
    wroteIndex();
    // An edit whose last step could not be taken (the new spelling of a
    // case-only rename) is indexed as it stands, and still reported.
    result.success = result.error.empty();
}

std::string PresetLibrary::keptSpellingAfter(const EditPlan& plan, const SaveResult& result)
{
    // What the names told before the write still holds where the write kept
    // the name as listed: an edit in place of a name the folder lists so, and
    // a case-only rename, which renames the name itself to the new spelling,
    // or else failed and left it. Only a file replaced under another spelling
    // may keep either, as its folder does.
    const bool listedAsIs = plan.fromListed.kind == ListedName::Kind::Listed && plan.fromListed.path == plan.from;
    if (!plan.renamed && listedAsIs)
        return plan.from;
    if (plan.sameEntry && listedAsIs)
        return result.error.empty() ? plan.target : plan.from;
    if (!plan.renamed || plan.targetTaken)
        return keptSpelling(plan.target).value_or(plan.target);
    return plan.target;
}

bool PresetLibrary::liesInFactoryFolder(const std::string& path) const
{
    // A row of a user preset may name a factory file by another spelling of
    // its folder (one written before the indexer compared real places). What
    // a deletion or a rewrite would touch is the name in the real folder.
    if (config.factoryDir.empty())
        return false;
    const std::string folder = fs.canonicalPath(folderOf(path));
    const std::string name = path.substr(lastSeparator(path) + 1);
    const std::string file = folder == "/" ? folder + name : folder + "/" + name;
    return isSameOrInside(file, fs.canonicalPath(config.factoryDir));
}

CreateOutcome PresetLibrary::replaceFile(const std::string& path, const std::string& text)
{
    return fs.writeFileAtomic(path, textBytes(text)) ? CreateOutcome::Created : CreateOutcome::Failed;
}

std::optional<std::string> PresetLibrary::writeTargetFor(const std::string& path, SaveResult& result) const
{
    std::optional<std::string> target = fs.writeTargetOf(path);
    if (!target)
        result.error = withFailureReason("could not write " + path, fs);
    return target;
}

PresetLibrary::Version PresetLibrary::versionAt(const std::string& path, std::span<const std::uint8_t> expected) const
{
    const std::optional<std::vector<std::uint8_t>> bytes = fs.readFile(path);
    if (bytes)
        return std::equal(bytes->begin(), bytes->end(), expected.begin(), expected.end()) ? Version::Expected
                                                                                          : Version::Other;
    // A name that holds nothing any more holds no version of it either.
    return fs.exists(path) ? Version::Unreadable : Version::Other;
}

bool PresetLibrary::holdsLoadedVersion(const std::string& path,
                                       const std::vector<std::uint8_t>& loaded,
                                       std::string& error) const
{
    switch (versionAt(path, loaded)) {
    case Version::Expected:
        return true;
    case Version::Other:
        error = kChangedWhileEdited;
        return false;
    case Version::Unreadable:
        error = withFailureReason("could not read " + path, fs);
        return false;
    }
    return false;
}

std::optional<PresetLibrary::Written> PresetLibrary::writeBeside(const std::string& file,
                                                                  const std::string& text,
                                                                  SaveResult& result)
{
    std::optional<std::string> temporary = fs.writeTemporarySibling(file, textBytes(text));
    if (!temporary) {
        result.error = withFailureReason("could not write " + file, fs);
        return std::nullopt;
    }
    return Written{std::move(*temporary), stampOfWrite(text.size())};
}

std::optional<FileStamp> PresetLibrary::rewriteInPlace(const std::string& path,
                                                      const std::vector<std::uint8_t>& loaded,
                                                      const std::string& text,
                                                      SaveResult& result)
{
    // An edit in place reaches through links to the file, as a write would.
    const std::optional<std::string> file = writeTargetFor(path, result);
    if (!file)
        return std::nullopt;
    const std::optional<Written> written = writeBeside(*file, text, result);
    if (!written)
        return std::nullopt;
    // Any failure of the swap, whatever the file system answers, leaves both
    // files where they were.
    if (fs.exchange(written->path, *file) != ExchangeOutcome::Exchanged)
        return renameOverLoadedVersion(*written, *file, loaded, result);
    if (holdsLoadedVersion(written->path, loaded, result.error)) {
        fs.removeFile(written->path);
        return written->stamp;
    }
    putBackDisplaced(written->path, *file, text, result.error);
    return std::nullopt;
}

std::optional<FileStamp> PresetLibrary::renameOverLoadedVersion(const Written& written,
                                                               const std::string& file,
                                                               const std::vector<std::uint8_t>& loaded,
                                                               SaveResult& result)
{
    // Another writer's version that takes the name between the look and the
    // rename is replaced: of two writers of one preset at one moment, the
    // last one wins.
    if (!holdsLoadedVersion(file, loaded, result.error)) {
        fs.removeFile(written.path);
        return std::nullopt;
    }
    if (!fs.renameOver(written.path, file)) {
        result.error = withFailureReason("could not write " + file, fs);
        // A hidden leftover at worst, which no scan takes for a preset.
        fs.removeFile(written.path);
        return std::nullopt;
    }
    return written.stamp;
}

std::optional<FileStamp> PresetLibrary::rewriteUnderNewSpelling(const std::string& from,
                                                               const std::string& target,
                                                               const std::vector<std::uint8_t>& loaded,
                                                               const std::string& text,
                                                               SaveResult& result)
{
    // The preset is edited in place under the spelling its folder lists, as
    // every other program reaches it, and then the name itself is renamed,
    // one step on the one file: exfat-fuse stops for good where a rename
    // replaces a file that another program has open under another spelling,
    // and renaming the open file itself is safe. A folder that keeps the
    // first spelling of a name keeps the preset under it, edited.
    const std::optional<FileStamp> stamp = rewriteInPlace(from, loaded, text, result);
    if (!stamp)
        return std::nullopt;
    if (!fs.renameOver(from, target)) {
        // The edit stays, and is indexed, under the old name.
        result.error = withFailureReason("could not rename " + from + " to " + target, fs)
                     + "; the preset was edited under its old name";
        return stamp;
    }
    // Some file systems break a file that such a rename moves (fusefat
    // rewrites it from its second cluster on): the file is read back under
    // its new name. A whole preset there is this edit, or another program's
    // version written since, which wins as the later one.
    const std::optional<std::vector<std::uint8_t>> renamed = fs.readFile(target);
    if (renamed && decodePreset(*renamed).success)
        return stamp;
    result.error = "the file system changed the preset's file while renaming it to " + target;
    if (!renamed)
        result.error = withFailureReason(result.error + ", and it could not be read", fs);
    result.error += "; the preset may be damaged";
    return std::nullopt;
}

std::optional<FileStamp> PresetLibrary::moveToNewName(const std::string& from,
                                                      const std::string& target,
                                                      bool overwrite,
                                                      const std::vector<std::uint8_t>& loaded,
                                                      const std::string& text,
                                                      SaveResult& result)
{
    if (!overwrite)
        return moveToFreeName(from, target, loaded, text, result);
    // Overwriting allows the new name to be taken, never requires it: the
    // preset there may have been deleted or renamed since the user was asked,
    // or another one saved there.
    // A name freed meanwhile is taken as a free one; one taken meanwhile, or
    // by an entry that leads nowhere (a link to nothing), is taken over.
    bool overName = fs.exists(target);
    std::optional<FileStamp> stamp;
    for (int attempt = 0; attempt < 2; ++attempt) {
        result.error.clear();
        result.alreadyExists = false;
        bool vanished = false;
        stamp = overName ? moveOverName(from, target, loaded, text, result, vanished)
                         : moveToFreeName(from, target, loaded, text, result);
        if (stamp || !(overName ? vanished : result.alreadyExists))
            return stamp;
        overName = !overName;
    }
    return stamp;
}

std::optional<FileStamp> PresetLibrary::moveToFreeName(const std::string& from,
                                                       const std::string& target,
                                                       const std::vector<std::uint8_t>& loaded,
                                                       const std::string& text,
                                                       SaveResult& result)
{
    // The new name is written first: a rename cut short leaves both.
    const CreateOutcome placed = fs.writeNewFileAtomic(target, textBytes(text));
    if (placed != CreateOutcome::Created) {
        result.alreadyExists = placed == CreateOutcome::AlreadyExists;
        result.error = withFailureReason("could not write " + target, fs);
        return std::nullopt;
    }
    return leaveOldName(from, target, std::nullopt, stampOfWrite(text.size()), text, loaded, result);
}

std::optional<FileStamp> PresetLibrary::moveOverName(const std::string& from,
                                                     const std::string& target,
                                                     const std::vector<std::uint8_t>& loaded,
                                                     const std::string& text,
                                                     SaveResult& result,
                                                     bool& vanished)
{
    const std::optional<std::string> file = writeTargetFor(target, result);
    if (!file)
        return std::nullopt;
    const std::optional<Written> written = writeBeside(*file, text, result);
    if (!written)
        return std::nullopt;
    // With a swap, the file that the new version replaces is kept until the
    // old name is gone, so that a rename that cannot finish takes nothing
    // with it.
    if (fs.exchange(written->path, *file) == ExchangeOutcome::Exchanged)
        return leaveOldName(from, *file, written->path, written->stamp, text, loaded, result);
    // Without one, what the new version replaces is kept as a hidden copy
    // until the old name is gone, for the same reason; and the old name is
    // looked at first, so that the copy is seldom needed.
    std::optional<std::string> copy;
    if (!copyBeside(*file, copy, result)) {
        fs.removeFile(written->path);
        return std::nullopt;
    }
    const auto giveUp = [&] {
        fs.removeFile(written->path);
        if (copy)
            fs.removeFile(*copy);
        return std::nullopt;
    };
    if (!holdsLoadedVersion(from, loaded, result.error))
        return giveUp();
    if (!fs.renameOver(written->path, *file)) {
        result.error = withFailureReason("could not write " + target, fs);
        // Nothing was there to replace any more, where the file system
        // renames only over a file that is there.
        vanished = !copy && !fs.exists(*file);
        return giveUp();
    }
    return leaveOldName(from, *file, copy, written->stamp, text, loaded, result);
}

bool PresetLibrary::copyBeside(const std::string& file, std::optional<std::string>& copy, SaveResult& result)
{
    const std::optional<std::vector<std::uint8_t>> bytes = fs.readFile(file);
    if (!bytes) {
        // Nothing there any more, or a link that leads nowhere: nothing to keep.
        if (!fs.exists(file))
            return true;
        result.error = withFailureReason("could not read " + file, fs);
        return false;
    }
    copy = fs.writeTemporarySibling(file, *bytes);
    if (!copy)
        result.error = withFailureReason("could not write " + file, fs);
    return copy.has_value();
}

std::optional<FileStamp> PresetLibrary::leaveOldName(const std::string& from,
                                                     const std::string& file,
                                                     const std::optional<std::string>& replaced,
                                                     const FileStamp& written,
                                                     const std::string& text,
                                                     const std::vector<std::uint8_t>& loaded,
                                                     SaveResult& result)
{
    if (!removeLoadedVersion(from, loaded, file, result.error)) {
        // The rename does not happen: the new name goes again, unless another
        // writer has put a file of its own there since.
        if (replaced)
            putBackDisplaced(*replaced, file, text, result.error);
        else if (isWhatWasWritten(file, text) && !fs.removeFile(file))
            result.error += withFailureReason("; could not delete " + file, fs);
        return std::nullopt;
    }
    if (replaced)
        // A hidden leftover at worst, which no scan takes for a preset.
        fs.removeFile(*replaced);
    return written;
}

bool PresetLibrary::isWhatWasWritten(const std::string& path, const std::string& text) const
{
    // By its bytes, not its stamp: a file system may stamp a file anew once
    // it is closed or renamed (rclone does).
    return versionAt(path, textBytes(text)) == Version::Expected;
}

bool PresetLibrary::removeLoadedVersion(const std::string& path,
                                        const std::vector<std::uint8_t>& loaded,
                                        const std::string& newName,
                                        std::string& error)
{
    // Moved to a hidden name first, so that what is looked at is exactly
    // what goes: the preset is under its new name already, and should the
    // process die now, no scan takes the hidden file for a second copy.
    std::optional<std::string> moved;
    for (int attempt = 0; attempt < 64 && !moved; ++attempt) {
        const std::string hidden = temporarySiblingOf(path);
        const CreateOutcome outcome = fs.renameToNewName(path, hidden);
        if (outcome == CreateOutcome::Created)
            moved = hidden;
        else if (outcome == CreateOutcome::Failed)
            break;
    }
    if (!moved)
        return removeIfLoadedVersion(path, loaded, error);
    // What goes must be the loaded version, and the new name must still hold
    // a file (the new version, or another writer's since): where the two
    // names were one file after all (a folder that ignores case, on a file
    // system that numbers each spelling on its own and may answer a read
    // from its cache), what was moved is the preset itself.
    if (holdsLoadedVersion(*moved, loaded, error)) {
        if (fs.exists(newName)) {
            // A hidden leftover at worst, which no scan takes for a preset.
            fs.removeFile(*moved);
            return true;
        }
        error = kMayBeItsOwnFile;
    }
    // The version found goes back under its name; where another writer took
    // the name meanwhile, it stays beside it rather than being lost.
    if (fs.renameToNewName(*moved, path) != CreateOutcome::Created)
        error += "; the version found was kept as " + *moved;
    return false;
}

bool PresetLibrary::removeIfLoadedVersion(const std::string& path,
                                          const std::vector<std::uint8_t>& loaded,
                                          std::string& error)
{
    // Where the file system moves nothing to a free name (davfs2 against
    // some servers), the old name is looked at and then removed. A version
    // that another writer puts under the old name between the look and the
    // removal is removed with it: of two writers at that moment, the later
    // one loses.
    if (!holdsLoadedVersion(path, loaded, error))
        return false;
    if (!fs.removeFile(path)) {
        error = withFailureReason("could not delete " + path, fs);
        return false;
    }
    return true;
}

void PresetLibrary::putBackDisplaced(const std::string& displaced,
                                     const std::string& file,
                                     const std::string& text,
                                     std::string& error)
{
    if (fs.exchange(displaced, file) == ExchangeOutcome::Exchanged) {
        if (isWhatWasWritten(displaced, text)) {
            fs.removeFile(displaced);
            return;
        }
        // A third writer replaced this edit's version meanwhile: theirs is
        // the newest, and takes the name again.
        fs.exchange(displaced, file);
    } else if (isWhatWasWritten(file, text) && fs.renameOver(displaced, file)) {
        return;
    }
    error += "; the version found was kept as " + displaced;
}

bool PresetLibrary::OneListing::wasRead() const
{
    return listing.has_value();
}

const FolderNames& PresetLibrary::OneListing::of(const FileSystem& fs, const std::string& folder)
{
    if (!listing || listedFolder != folder) {
        listing = fs.listNames(folder);
        listedFolder = folder;
    }
    return *listing;
}

PresetLibrary::ListedName PresetLibrary::listedNameOf(const std::string& path)
{
    OneListing once;
    return listedNameOf(path, once);
}

PresetLibrary::ListedName PresetLibrary::listedNameOf(const std::string& path, OneListing& folder)
{
    if (!fs.exists(path))
        return {ListedName::Kind::Free, {}};
    // Where the name in the other case reaches nothing, the folder tells case
    // apart and keeps every name as it is written. Where it reaches a file,
    // that may be this one or another, as a file system may number each
    // spelling on its own.
    const std::string swapped = withNameCaseSwapped(path);
    if (swapped != path && !fs.exists(swapped))
        return {ListedName::Kind::Listed, path};
    // Once the folder's names were read for this operation, they tell every
    // name; until then the index may, and only the names where it cannot.
    if (!folder.wasRead() && indexHoldsOnlyThisSpelling(path))
        return {ListedName::Kind::Listed, path};

    const FolderNames& names = folder.of(fs, folderOf(path));
    const std::string name = nameOf(path);
    if (std::find(names.names.begin(), names.names.end(), name) != names.names.end())
        return {ListedName::Kind::Listed, path};
    if (!names.isWhole())
        return {ListedName::Kind::Unknown, {}};
    // The folder reached the name through another spelling: one of the names
    // that fold as the name does, and only these are looked at. One must
    // stand out, by its identity or else by its stamp.
    const std::string folderPath = folderOf(path);
    std::vector<std::string> candidates;
    for (const std::string& other : names.names)
        if (mayBeOneName(other, name))
            candidates.push_back(fs.join(folderPath, other));
    std::vector<std::string> sameIdentity;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(sameIdentity),
                 [&](const std::string& candidate) { return fs.sameFile(candidate, path); });
    if (sameIdentity.size() == 1)
        return {ListedName::Kind::Listed, sameIdentity.front()};
    if (!sameIdentity.empty())
        return {ListedName::Kind::Unknown, {}};
    const std::optional<FileStamp> stamp = fs.stamp(path);
    std::vector<std::string> sameStamp;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(sameStamp),
                 [&](const std::string& candidate) { return stamp && fs.stamp(candidate) == *stamp; });
    if (sameStamp.size() == 1)
        return {ListedName::Kind::Listed, sameStamp.front()};
    return {ListedName::Kind::Unknown, {}};
}

bool PresetLibrary::indexHoldsOnlyThisSpelling(const std::string& path)
{
    // The index folds a name as the folder may only where its file name is
    // ASCII; another is left to the folder's names.
    if (!isAscii(nameOf(path)))
        return false;
    std::optional<std::vector<std::string>> spellings;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!opened)
            return false;
        spellings = store.pathsSpelledAlike(path);
    }
    return spellings && spellings->size() == 1 && spellings->front() == path;
}

bool PresetLibrary::isOneEntry(const ListedName& a, const ListedName& b)
{
    return a.kind == ListedName::Kind::Listed && b.kind == ListedName::Kind::Listed && a.path == b.path;
}

std::optional<std::string> PresetLibrary::keptSpelling(const std::string& path)
{
    const ListedName listed = listedNameOf(path);
    if (listed.kind == ListedName::Kind::Free)
        return std::nullopt;
    return listed.kind == ListedName::Kind::Listed ? listed.path : path;
}

bool PresetLibrary::isStaleSpelling(const std::string& path, const std::string& kept) const
{
    if (kept == path)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    return store.byPath(kept).has_value();
}

void PresetLibrary::dropRow(const std::string& path)
{
    bool removed = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        removed = store.remove(path);
    }
    if (removed)
        changeCounter.fetch_add(1);
}

std::optional<FileStamp> PresetLibrary::stampBehindLink(const std::string& path) const
{
    // A link is an entry of its own; the file it leads to is another.
    const std::optional<std::string> target = fs.writeTargetOf(path);
    if (!target || *target == path || !fs.exists(path))
        return std::nullopt;
    return fs.stamp(path);
}

std::vector<std::string> PresetLibrary::otherRowsOfFile(const std::string& written, const FileStamp& before) const
{
    std::vector<std::string> candidates;
    {
        std::lock_guard<std::mutex> lock(mutex);
        candidates = store.pathsWithStamp(before);
    }
    const std::string file = fs.canonicalPath(written);
    candidates.push_back(file);

    // A hard link to the old version has the same stamp, but the write left
    // it as it was: only what reaches the new version follows.
    std::vector<std::string> others;
    for (const std::string& candidate : candidates)
        if (candidate != written && std::find(others.begin(), others.end(), candidate) == others.end()
            && fs.sameFile(fs.canonicalPath(candidate), file))
            others.push_back(candidate);
    return others;
}

bool PresetLibrary::followWrittenRow(const std::vector<std::string>& paths, const PresetRow& written)
{
    for (const std::string& path : paths) {
        // Rows that this write removed as other spellings stay removed.
        const std::optional<PresetRow> other = store.byPath(path);
        if (!other)
            continue;
        PresetRow followed = written;
        followed.path = other->path;
        followed.root = other->root;
        followed.isFactory = other->isFactory;
        if (!store.upsert(followed))
            return false;
    }
    return true;
}

bool PresetLibrary::removeRowsOfOtherSpellings(const std::string& kept, std::initializer_list<std::string> spellings)
{
    for (const std::string& spelling : spellings)
        if (spelling != kept && !store.remove(spelling))
            return false;
    return true;
}

std::string PresetLibrary::lastError() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // A connection that could not be opened at all has nothing to say but
    // that it is not open; SQLite's reason is kept from the attempt.
    if (!db.isOpen() && !db.lastOpenError().empty())
        return db.lastOpenError();
    return db.lastError();
}

} // namespace tesk::db
