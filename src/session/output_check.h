// Outputs that would clobber each other or an input: found by the files themselves (device and inode), before
// anything is opened.
#pragma once

#include <string>
#include <vector>

namespace rebote {

// A file a run reads or writes, with the option that names it ("--trace").
struct NamedFile {
  std::string option;
  std::string path;
  bool folder_made = false;  // the run makes the file's folder when it writes it
};

// What is wrong, empty when nothing: two outputs that are one file, or an output that is an input. A file
// that does not exist yet is compared by its absolute path; character devices (/dev/null) are never a clash.
std::string find_clobbering(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs);

// What is wrong, empty when nothing: an output whose folder does not exist or is no folder (unless the run
// makes it), found before any output is opened.
std::string find_missing_folder(const std::vector<NamedFile>& outputs);

// The same, with standard output as one more output when it is a regular file.
std::string find_clobbering_with_stdout(std::vector<NamedFile> outputs, const std::vector<NamedFile>& inputs);

}  // namespace rebote
