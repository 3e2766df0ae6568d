// Windows tree only: the user-interface half of RemoveWorkDirectory, which
// destroys the progress window, unregisters the gauge class and frees the
// resource libraries so that their files can be deleted.
#ifndef DRIVER_WORK_DIRECTORY_WIN32_H
#define DRIVER_WORK_DIRECTORY_WIN32_H

void ReleaseUserInterface();

#endif
