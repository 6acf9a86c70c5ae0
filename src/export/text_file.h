#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// Replaces the file at path with text in one step, for readers that may look at any moment
// (node_exporter's textfile collector): the text goes to a hidden temporary file in the same
// folder, which is then renamed over path. The file is made with the mode the user's umask
// gives (0644 under the usual 022): the collector runs as another user, and the figures are
// the same that the loopback endpoint serves to anyone on the machine. Returns the error's
// text, empty on success; on failure the previous file is left as it was.
std::string WriteTextFileAtomically(const std::string& path, std::string_view text);

} // namespace tolvane
