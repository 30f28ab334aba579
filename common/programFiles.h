#pragma once
// The three programs' files in the program folder, by which each starts another.
namespace programFiles {
inline constexpr char client[] = "Quorvel";
inline constexpr char uploader[] = "upload";
inline constexpr char updater[] = "Novrel";
}  // namespace programFiles
