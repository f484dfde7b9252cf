/*
 * Fetches a signed manifest over HTTP, compares it with the installed files and leaves the ones
 * that differ in a ready folder beside a JSON record of the manifest and its signature.
 * check_and_stage_update drives an UpdateCheck, whose run method goes from fetch through plan,
 * prune and stage to publish, while a WorkLock holds the work folder from the first look at it
 * until the end. Bodies pass through perform_get into a sink that bounds them, either in memory or
 * into a ".part" file that is hashed as it grows. Inside UpdateCheck, failures travel as
 * CheckFailed exceptions and a requested stop travels as an Outcome, so a stop ends without a
 * message. The ready JSON is written last, and read_prepared_update verifies its signature again
 * before the record is used.
 */
#include "engine/update/check.hpp"


#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "engine/error.hpp"
#include "engine/http.hpp"
#include "engine/platform/files.hpp"
#include "engine/update/fs_ops.hpp"
#include "utf8.h"
#include "hex_text.h"
#include "sha256.h"

namespace tarnwick::update {
namespace fs = std::filesystem;

// ---- work lock ----

std::expected<WorkLock, Error> WorkLock::acquire(const WorkFolder& folder, std::chrono::milliseconds wait) {
    // The folder has to exist before the lock file can be opened inside it, so a first run creates
    // it here.
    auto root = folder.root();
    if (!root) return std::unexpected(root.error());
    if (auto ok = make_dirs(*root); !ok) return std::unexpected(ok.error());
    auto path = folder.lock();
    if (!path) return std::unexpected(path.error());
    OwnedFile file(fs_ops(), *path, OpenMode::Lock);
    if (!file) return std::unexpected(io_error(*path));
    auto deadline = std::chrono::steady_clock::now() + wait;
    // The lock is tried at least once, even with a wait of zero. With a wait of 50 ms the tries
    // fall at about 0, 20, 40 and 60 ms, and the last one returns the busy error, so the call can
    // overrun its wait by about one sleep.
    while (fs_ops().try_lock(file.get()) != 0) {
        // Only a busy lock is worth retrying; another error would not clear by waiting, so it is
        // returned at once.
        if (!is_busy_error(last_file_error())) return std::unexpected(io_error(*path));
        if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(Error{kWorkFolderBusy});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The open file moves into the result, so the caller has to keep the WorkLock object alive for
    // as long as it works in the folder.
    return WorkLock(std::move(file));
}

// ---- HTTP ----

namespace {

constexpr std::uint64_t kWriteBackStep = 1024 * 1024;

// No redirect is followed, and the bodies bound themselves.
HttpOptions updater_http_options() {
    HttpOptions o;
    o.timeout = std::chrono::seconds(900);
    o.body_limit = std::numeric_limits<std::size_t>::max();
    o.connect_timeout = std::chrono::seconds(10);
    // The sinks count and hash the bytes they receive against the manifest's size and digest, so
    // the content has to arrive as it was sent.
    o.decode_content = false;
    o.path_as_is = false;
    o.user_agent.clear();
    o.buffer_size = 65536;
    return o;
}

// Failed goes with a text in the caller's error string; Stopped means the stop flag ended the
// transfer and leaves nothing to report.
enum class Outcome { Done, Failed, Stopped };

// Runs one GET; a reply outside 200-299 is refused before its body is read. `body` false
// aborts the transfer, with its own error set. `label` names the request in error texts (the
// address, or an entry's path).
Outcome perform_get(HttpAgent& agent, const std::string& address, const std::string& label,
                    const std::string& token, const std::function<bool(const char*, std::size_t)>& body,
                    std::string& error) {
    // The token is optional: an empty one sends no Authorization header at all.
    HttpHop hop{address, "GET", {}, nullptr};
    if (!token.empty()) hop.headers.push_back("Authorization: Bearer " + token);
    bool refused_status = false, sink_failed = false;
    const HttpReply r = agent.fetch(hop, [&](long status, std::string_view bytes) {
        if (status < 200 || status > 299) {
            // Returning false also makes the transfer end as not Done, so this flag keeps a
            // refused status from being reported as a transport error. A 404 with a body thus
            // falls through to the status test below and gives "label: HTTP 404".
            refused_status = true;
            return false;
        }
        if (!body(bytes.data(), bytes.size())) {
            sink_failed = true;
            return false;
        }
        return true;
    });
    // A stop is tested first, so it wins over an error the sink may have set in the same transfer.
    if (r.end == HttpEnd::Stopped) return Outcome::Stopped;
    if (sink_failed) return Outcome::Failed;  // the sink set its own error
    if (r.end != HttpEnd::Done && !refused_status) {
        error = label + ": " + r.error;
        return Outcome::Failed;
    }
    // This is tested again after the transfer because a reply without a body may never reach the
    // callback.
    if (r.status < 200 || r.status > 299) {
        error = label + ": HTTP " + std::to_string(r.status);
        return Outcome::Failed;
    }
    return Outcome::Done;
}

Outcome fetch_small_document(HttpAgent& agent, const std::string& address, const std::string& token,
                             std::string& body, std::string& error) {
    bool too_large = false;
    const auto sink = [&](const char* data, std::size_t n) {
        // The test comes before the append, so the body never grows past the limit. With 4,194,000
        // bytes held, a chunk of 304 is accepted and one of 305 is refused.
        if (body.size() + n > kMaxSmallDocument) {
            too_large = true;
            return false;
        }
        body.append(data, n);
        return true;
    };
    Outcome o = perform_get(agent, address, address, token, sink, error);
    // The sink leaves the error text untouched when it refuses a chunk, so the reason is filled in
    // here.
    if (o == Outcome::Failed && too_large) error = "manifesto grande demais";
    return o;
}

// Streams one object into "<target>.part", checking size and digest, then renames it over target.
Outcome download_object(HttpAgent& agent, const std::string& address, const fs::path& target,
                        const ManifestEntry& entry, const std::string& token,
                        const std::function<void(std::uint64_t)>& on_bytes, std::string& error) {
    fs::path part = target;
    part += ".part";
    OwnedFile file;
    std::uint64_t received = 0, flushed = 0;
    protocol::Sha256 hash;
    // The file is closed before it is removed, since some platforms refuse to delete an open file.
    auto drop_part = [&] {
        file.close();
        fs_ops().remove_file(part);
    };
    const auto sink = [&](const char* data, std::size_t n) {
        // The file is created on the first chunk, so a request refused by its status or failing to
        // connect leaves no folder or ".part" behind.
        if (!file) {
            if (auto ok = make_dirs(target.parent_path()); !ok) {
                error = ok.error().text;
                return false;
            }
            file = create_new_file(part);
            if (!file) {
                error = io_error(part).text;
                return false;
            }
        }
        // The count is raised and checked before hashing and writing, so no more than the declared
        // size reaches the disk. For an entry of 100 bytes, chunks of 60 and 50 stop at 110 with
        // only 60 written.
        received += n;
        if (received > entry.size) {
            error = entry.path + ": maior que o declarado";
            return false;
        }
        hash.update(data, n);
        if (!write_all(fs_ops(), file.get(), std::string_view(data, n))) {
            error = io_error(part).text;
            return false;
        }
        // Start write-back while the body still streams, so the final flush has little left.
        if (received - flushed >= kWriteBackStep) {
            // The range runs from the last flushed offset to the current end. If the count reaches
            // 1,100,000, bytes 0 to 1,100,000 are handed over and the next step is due at
            // 2,148,576.
            start_write_back(file.get(), flushed, received - flushed);
            flushed = received;
        }
        if (on_bytes) on_bytes(received);
        return true;
    };
    Outcome o = perform_get(agent, address, entry.path, token, sink, error);
    if (o != Outcome::Done) {
        drop_part();
        return o;
    }
    if (!file) {
        // An empty body: the ".part" file is still created so an empty entry can be placed.
        if (auto ok = make_dirs(target.parent_path()); !ok) {
            error = ok.error().text;
            return Outcome::Failed;
        }
        file = create_new_file(part);
        if (!file) {
            error = io_error(part).text;
            return Outcome::Failed;
        }
    }
    auto digest = hash.finish();
    // The sink catches a body that is too long; this catches one that is too short or has the
    // right length and other content. The digest is compared as lower-case hex text, so the
    // manifest has to spell it that way.
    if (received != entry.size || protocol::hex_lower(digest) != entry.sha256) {
        error = entry.path + ": conteúdo não confere";
        drop_part();
        return Outcome::Failed;
    }
    // The exec flag becomes the file's mode before it takes the target's name.
    if (fs_ops().set_executable(file.get(), entry.exec) != 0 || fs_ops().sync(file.get()) != 0) {
        error = io_error(part).text;
        drop_part();
        return Outcome::Failed;
    }
    // A close can still report a failed write, so its result counts. The file is already closed
    // here, which is why the part is removed directly.
    if (file.close() != 0) {
        error = io_error(part).text;
        fs_ops().remove_file(part);
        return Outcome::Failed;
    }
    // The rename comes after the sync and close, so the target's name does not appear on partly
    // written content.
    if (replace_item(part, target) != 0) {
        error = io_error(target).text;
        return Outcome::Failed;
    }
    return Outcome::Done;
}

std::expected<void, Error> set_executable(const fs::path& path, bool executable) {
    const OwnedFile file(fs_ops(), path, OpenMode::Read);
    if (!file) return std::unexpected(io_error(path));
    if (fs_ops().set_executable(file.get(), executable) != 0) return std::unexpected(io_error(path));
    return {};
}

bool valid_utf8(std::string_view s) { return protocol::valid_utf8(s.data(), s.size()); }

// Lets a base address be given with or without a final slash; a text made only of slashes becomes
// empty.
std::string without_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// Removes everything under `folder` that is neither a staged path nor a folder on the way to one.
void prune_staging(const fs::path& folder, const std::set<fs::path>& keep_files, const std::set<fs::path>& keep_dirs) {
    // A folder that can't be listed counts as empty, so nothing in it is removed.
    for (const fs::path& child : folder_items(folder).value_or(std::vector<fs::path>{})) {
        FileInfo info;
        if (fs_ops().info(child, &info) != 0) continue;
        // Both kind and path have to match. If the plan needs "data/a.bin" and staging holds a
        // plain file called "data", that file is removed to make room for the folder; a folder
        // standing where a file belongs goes too.
        if (info.kind == FileKind::Folder && keep_dirs.count(child)) {
            prune_staging(child, keep_files, keep_dirs);
        } else if (!(info.kind == FileKind::File && keep_files.count(child))) {
            remove_tree(child);
        }
    }
}

// Carries the text of a failed check from any depth of UpdateCheck to check_and_stage_update,
// which catches it.
class CheckFailed {
public:
    explicit CheckFailed(std::string text) : text(std::move(text)) {}
    std::string text;
};

// The value, or the check fails with the error.
template <typename T>
T checked(std::expected<T, Error> value) {
    if (!value) throw CheckFailed(value.error().text);
    return std::move(*value);
}

}  // namespace

void discard_prepared_update(const WorkFolder& work) {
    if (auto ready = work.ready()) remove_tree(*ready);
    if (auto ready_json = work.ready_json()) fs_ops().remove_file(*ready_json);
}

void clean_update_folder(const WorkFolder& work) {
    // The path getters are called through member pointers, and an item whose path is refused is
    // skipped while the rest are still removed.
    for (auto item : {&WorkFolder::staging, &WorkFolder::ready, &WorkFolder::manifest_new, &WorkFolder::signature_new}) {
        if (auto path = (work.*item)()) remove_tree(*path);
    }
    if (auto ready_json = work.ready_json()) fs_ops().remove_file(*ready_json);
}

// Looks at the ready JSON alone and does not examine the files in the ready folder. A missing,
// oversized, malformed or unverifiable record gives nullopt, which callers treat as nothing
// prepared.
std::optional<PreparedUpdate> read_prepared_update(const WorkFolder& work, const PublicKey& key) {
    // Base64 turns 3 bytes into 4 characters, so a manifest of the largest accepted size,
    // 4,194,304 bytes, takes 5,592,408. The limit of 6,291,456 leaves about 699,000 for the
    // signature and the JSON around them.
    constexpr std::size_t kLimit = 6 * 1024 * 1024;
    auto path = work.ready_json();
    if (!path) return std::nullopt;
    auto text = read_regular_file(*path, kLimit);
    if (!text || !valid_utf8(*text)) return std::nullopt;
    auto parsed = parse_json(*text);
    if (!parsed) return std::nullopt;
    const JsonValue* manifest = parsed->find("manifest");
    const JsonValue* sig = parsed->find("sig");
    if (!manifest || !manifest->is_string() || !sig || !sig->is_string()) return std::nullopt;
    auto bytes = decode_base64(*manifest->get_string());
    if (!bytes) return std::nullopt;
    // The signature covers the exact manifest bytes, which is why the record holds them encoded
    // instead of as parsed fields.
    auto verified = verify_manifest(key, *bytes, *sig->get_string());
    if (!verified) return std::nullopt;
    return PreparedUpdate{std::move(*verified), std::move(*bytes), *sig->get_string()};
}

namespace {

// One check: fetch and verify the manifest, then stage every entry that differs and publish
// the staged folder as ready. A failure throws CheckFailed with the text to report.
class UpdateCheck {
public:
    // The context is kept by reference and has to outlive this object. An address "B//" and
    // platform "P" give the prefix "B/v1/client/P".
    explicit UpdateCheck(const CheckContext& c)
        : c_(c),
          reporter_{c.send, std::chrono::steady_clock::now()},
          prefix_(without_trailing_slashes(c.base_address) + "/v1/client/" + c.installed.platform) {
        // The agent gets its own copy of the stop pointer, so a transfer can be ended midway; a
        // null pointer means the check can't be stopped.
        agent_.stop = [stop = c.stop] { return stop && stop->load(); };
    }

    Outcome run() {
        if (Outcome o = fetch_manifest(); o != Outcome::Done) return o;
        const WorkFolder work = checked(WorkFolder::open(c_.project_folder));
        // Taken after the manifest arrives, so a slow server does not hold the folder during that
        // fetch. A wait of zero makes a second check fail at once, and the lock then lasts until
        // run returns.
        auto lock = WorkLock::acquire(work, std::chrono::milliseconds(0));
        if (!lock) throw CheckFailed(lock.error().text);

        if (remote_.version == c_.installed.version) {
            clean_update_folder(work);
            send(update_status_message("current", 0, 0, c_.installed.version));
            return Outcome::Done;
        }
        // A verified record for the same version means the work was done by an earlier check, so
        // nothing is downloaded again.
        if (auto prepared = read_prepared_update(work, c_.key);
            prepared && prepared->manifest.version == remote_.version) {
            send(update_status_message("ready", 0, 0, remote_.version));
            return Outcome::Done;
        }
        // Only the ready items go. The staging folder is kept, because files left there by an
        // interrupted check can be reused.
        discard_prepared_update(work);

        if (Outcome o = plan(); o != Outcome::Done) return o;
        const fs::path staging = checked(work.staging());
        // Created even when the plan is empty, since publish renames this folder and needs it to
        // exist.
        if (auto ok = make_dirs(staging); !ok) throw CheckFailed(ok.error().text);
        // Has to come before publish, which turns the whole folder into the ready one, leftovers
        // included.
        prune_staging_to_plan(staging);
        report_progress(reporter_, 0, total_, remote_.version, true);
        if (Outcome o = stage(staging); o != Outcome::Done) return o;
        report_progress(reporter_, total_, total_, remote_.version, true);
        publish(work);
        // Sent after publish, so a listener told "ready" finds the record already in place.
        send(update_status_message("ready", 0, 0, remote_.version));
        return Outcome::Done;
    }

    void send(JsonValue v) const {
        if (c_.send) c_.send(std::move(v));
    }

private:
    bool stopped() const { return c_.stop && c_.stop->load(); }

    // The manifest and its signature, verified and for this platform.
    Outcome fetch_manifest() {
        std::string error;
        Outcome o = fetch_small_document(agent_, prefix_ + "/manifest.json", c_.token, manifest_bytes_, error);
        if (o == Outcome::Failed) throw CheckFailed(error);
        if (o == Outcome::Stopped) return o;
        // The two documents come from separate requests. If a new release appears between them,
        // the pair no longer matches and verification refuses it.
        o = fetch_small_document(agent_, prefix_ + "/manifest.sig", c_.token, signature_, error);
        if (o == Outcome::Failed) throw CheckFailed(error);
        if (o == Outcome::Stopped) return o;
        // The signature is later stored as a JSON string, and read_prepared_update rejects text
        // that isn't valid UTF-8.
        if (!valid_utf8(signature_)) throw CheckFailed("assinatura ilegível");
        auto remote = verify_manifest(c_.key, manifest_bytes_, signature_);
        if (!remote) throw CheckFailed(remote.error().text);
        // A correctly signed manifest can still belong to another platform, so this is checked
        // apart from the signature.
        if (remote->platform != c_.installed.platform) throw CheckFailed("plataforma diferente da local");
        remote_ = std::move(*remote);
        return Outcome::Done;
    }

    // The entries whose installed file differs, and their total size.
    Outcome plan() {
        for (const ManifestEntry& e : remote_.files) {
            if (stopped()) return Outcome::Stopped;
            auto target = resolve_entry_path(c_.project_folder, e.path);
            if (!target) throw CheckFailed(target.error().text);
            if (!file_matches_entry(*target, e)) {
                // The pointers refer into remote_.files, so remote_ must not change once the plan
                // is made. With files of 100, 250 and 50 bytes of which the second already
                // matches, two are planned and the total is 150.
                to_place_.push_back(&e);
                total_ += e.size;
            }
        }
        return Outcome::Done;
    }

    // Leaves in the staging folder only the files of the plan and the folders on their way.
    void prune_staging_to_plan(const fs::path& staging) const {
        std::set<fs::path> keep_files, keep_dirs;
        for (const ManifestEntry* e : to_place_) {
            auto staged = resolve_entry_path(staging, e->path);
            if (!staged) continue;  // reported while staging, in order
            keep_files.insert(*staged);
            // For "a/b/c.txt" this keeps "a/b" and "a" and stops at the staging folder itself. The
            // second condition ends the walk at the filesystem root should staging not be met on
            // the way.
            for (fs::path p = staged->parent_path(); p != staging && p.has_relative_path(); p = p.parent_path())
                keep_dirs.insert(p);
        }
        prune_staging(staging, keep_files, keep_dirs);
    }

    // Every planned entry in the staging folder: a file staged before is reused, the others
    // are downloaded.
    Outcome stage(const fs::path& staging) {
        std::uint64_t done = 0;
        for (const ManifestEntry* e : to_place_) {
            // A stop leaves the files staged so far in place, and a later check picks them up
            // through the match below.
            if (stopped()) return Outcome::Stopped;
            auto staged = resolve_entry_path(staging, e->path);
            if (!staged) throw CheckFailed(staged.error().text);
            if (file_matches_entry(*staged, *e)) {
                // A reused file takes this release's exec flag, as a downloaded one does.
                if (auto ok = set_executable(*staged, e->exec); !ok) throw CheckFailed(ok.error().text);
                done += e->size;
                report_progress(reporter_, done, total_, remote_.version, false);
                continue;
            }
            // Progress within a file counts from the files before it. With 100 bytes done and a
            // 50-byte download, the reports run from above 100 up to 150.
            const std::uint64_t base = done;
            std::string error;
            // Objects are addressed by their digest, while the staged file takes the entry's own
            // path.
            Outcome o = download_object(agent_, prefix_ + "/objects/" + e->sha256, *staged, *e, c_.token,
                                        [&](std::uint64_t bytes) {
                                            report_progress(reporter_, base + bytes, total_, remote_.version, false);
                                        },
                                        error);
            if (o == Outcome::Failed) throw CheckFailed(error);
            if (o == Outcome::Stopped) return o;
            done += e->size;
        }
        return Outcome::Done;
    }

    // The staged folder becomes the ready one, with the manifest and signature beside it.
    void publish(const WorkFolder& work) const {
        const fs::path staging = checked(work.staging());
        const fs::path ready = checked(work.ready());
        const fs::path ready_json = checked(work.ready_json());
        // The old ready folder goes first, since a folder can't be renamed over one that still has
        // content.
        remove_tree(ready);
        if (fs_ops().rename(staging, ready) != 0) throw CheckFailed(io_error(ready).text);
        std::string text = "{\"manifest\":";
        write_json(JsonValue(encode_base64(manifest_bytes_)), text);
        text += ",\"sig\":";
        write_json(JsonValue(trim_unicode_space(signature_)), text);
        text += "}";
        // Written after the rename, so the record never names a folder not yet in place. If the
        // process dies between the two, the next check finds no record and discards the ready
        // folder.
        if (auto ok = write_file_atomically(ready_json, text); !ok) throw CheckFailed(ok.error().text);
    }

    const CheckContext& c_;
    ProgressReporter reporter_;
    HttpAgent agent_{updater_http_options()};
    const std::string prefix_;
    std::string manifest_bytes_, signature_;
    Manifest remote_;
    // Filled by plan in manifest order and then read by the prune and stage steps.
    std::vector<const ManifestEntry*> to_place_;
    std::uint64_t total_ = 0;
};

}  // namespace

void check_and_stage_update(const CheckContext& c) {
    UpdateCheck check(c);
    check.send(update_status_message("checking", 0, 0, c.installed.version));
    try {
        // The outcome is not needed: a finished run has sent its own status, and a stopped one
        // ends without a further status.
        check.run();
    } catch (const CheckFailed& failed) {
        // The reason goes to the error report, while the status message carries an empty text.
        report_error("atualização", Error{failed.text});
        check.send(update_status_message("error", 0, 0, ""));
    }
}

}  // namespace tarnwick::update
