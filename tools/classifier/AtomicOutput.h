#pragma once
// An output file that appears under its name only when it is complete: everything is written
// to a temporary file in the same folder (so the rename cannot cross file systems), which
// commit renames over the name. A run that fails or is stopped leaves nothing behind.
#include <string>

namespace classifier_tool {

class AtomicOutput {
public:
    // Creates the temporary file beside `target`; throws std::runtime_error when it cannot.
    explicit AtomicOutput(const std::string& target);
    // Throws as the constructor does when no file could be made beside `target`, and leaves
    // nothing: for a long run whose output exists only at its end, so that a run killed on the
    // way leaves no hidden file behind.
    static void checkFolder(const std::string& target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // The temporary file to write.
    const std::string& path() const { return temporary; }
    const std::string& target() const { return finalName; }
    // Replaces the temporary file's content by a copy of `source`.
    void copyFrom(const std::string& source);
    // Writes the text as the whole content.
    void writeText(const std::string& text);
    // Renames the temporary file to the target; throws std::runtime_error when it cannot.
    void commit();
    // Like commit, but false (and nothing written) when a file is already under the target.
    bool commitIfAbsent();

private:
    static std::string createTemporary(const std::string& target);

    std::string finalName;
    std::string temporary;
    bool committed = false;
};

} // namespace classifier_tool
