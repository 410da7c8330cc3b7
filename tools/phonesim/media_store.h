#pragma once
// The shell's view of the media store, the index the document picker lists: `content
// query` on its files, `find` over the folders (which also shows files not indexed yet),
// and the scan broadcast that indexes one file (`am broadcast -a
// android.intent.action.MEDIA_SCANNER_SCAN_FILE -d file://PATH`, up to Android 10).
#include "shell.h"

namespace phonesim {

ShellResult cmd_content(ShellCall& c);
ShellResult cmd_find(ShellCall& c);
// `am broadcast ...`.
ShellResult am_broadcast(ShellCall& c);

} // namespace phonesim
