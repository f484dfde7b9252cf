// The work folder ".update" of a project folder, handed out only as checked paths.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>

#include "engine/error.hpp"

namespace tarnwick::update {

// ".update" and the folders in it must be real folders, and the files in it regular files, or
// absent: a symbolic link or any other kind of item there is refused, so nothing the updater
// removes, moves or writes through them lies outside the project folder.
class WorkFolder {
public:
    // Checks ".update" and every item in it at once, so a refusal comes before any change.
    static std::expected<WorkFolder, Error> open(const std::filesystem::path& project_folder);

    // Each checks ".update" and the item again.
    std::expected<std::filesystem::path, Error> root() const;
    std::expected<std::filesystem::path, Error> staging() const;
    std::expected<std::filesystem::path, Error> ready() const;
    std::expected<std::filesystem::path, Error> old() const;
    std::expected<std::filesystem::path, Error> ready_json() const;
    std::expected<std::filesystem::path, Error> manifest_new() const;
    std::expected<std::filesystem::path, Error> signature_new() const;
    std::expected<std::filesystem::path, Error> lock() const;
    std::expected<std::filesystem::path, Error> journal() const;

private:
    explicit WorkFolder(std::filesystem::path root) : root_(std::move(root)) {}
    // The item at `index` of the table of items in ".update".
    std::expected<std::filesystem::path, Error> item(std::size_t index) const;

    std::filesystem::path root_;
};

}  // namespace tarnwick::update
