// The find window's search inside archives, fed with the main window's
// archiver settings and the archive previews' extract vectors.
#pragma once

void Kestrel_install_archive_search();
