// Ids of the reference setup program's texts in SETUPLNG.DLL (and, as the
// fallback when that library is missing, in KVSETUP.EXE itself), and of the
// wizard's controls. Shared by the C++ sources and the resource scripts.
#ifndef SETUP_SETUP_TEXTS_H
#define SETUP_SETUP_TEXTS_H

#define TEXT_LANGUAGE 1          /* the language's own name */
#define TEXT_CAPTION 100         /* %s: product */
#define TEXT_WELCOME_TITLE 101
#define TEXT_WELCOME 102         /* %s: product */
#define TEXT_FOLDER_TITLE 103
#define TEXT_FOLDER 104          /* %s: product */
#define TEXT_BROWSE 105
#define TEXT_PROGRESS_TITLE 106
#define TEXT_PROGRESS 107        /* %s: product */
#define TEXT_FINISH_TITLE 108
#define TEXT_FINISH 109          /* %s: product, %s: folder */
#define TEXT_BACK 110
#define TEXT_NEXT 111
#define TEXT_CANCEL 112
#define TEXT_FINISH_BUTTON 113
#define TEXT_INSTALL_BUTTON 114
#define TEXT_NEEDS_ADMIN 120     /* %s: folder */
#define TEXT_CANNOT_WRITE 121    /* %s: folder, %s: reason */
#define TEXT_DAMAGED 122         /* %s: reason */
#define TEXT_NO_INSTALLER 123
#define TEXT_BROWSE_TITLE 124
#define TEXT_CANCEL_QUESTION 125
#define TEXT_NO_FOLDER 126
#define TEXT_UNKNOWN_OPTION 140  /* %s: the argument */
#define TEXT_LICENSE_TITLE 127
#define TEXT_LICENSE 128         /* %s: product */
#define TEXT_ACCEPT 129
#define TEXT_RUN 130             /* %s: product */
#define TEXT_NEEDS_ADMIN_SILENT 131
#define TEXT_FILE_IN_USE 160      /* %s: file, %s: the program holding it */
#define TEXT_FILE_IN_USE_UNKNOWN 161 /* %s: file */
#define TEXT_PUTTING_BACK 162
#define TEXT_NEWER_QUESTION 180  /* %s: the installed version, %s: this one */
#define TEXT_NEWER_INSTALLED 181 /* %s: the installed version, %s: this one */
#define TEXT_UNINSTALL_CAPTION 150  /* %s: product */
#define TEXT_UNINSTALL_QUESTION 151 /* %s: product */
#define TEXT_UNINSTALLED 152     /* %s: product */
#define TEXT_KEPT_FILES 153      /* %s: the files */
#define TEXT_KEPT_FOLDER 154     /* %s: folder */
#define TEXT_NOT_REMOVED 155     /* %s: the items */
#define TEXT_NO_RECORD 156       /* %s: folder */
#define TEXT_FOREIGN_JOURNAL 157 /* %s: the journal's path */

/* Why something failed, one text per result of the package library that
 * the setup program can meet (the log keeps the library's own words). */
#define TEXT_REASON_OTHER 200           /* %s: the result's number */
#define TEXT_REASON_NO_MEMORY 201
#define TEXT_REASON_DAMAGED_DATA 202
#define TEXT_REASON_BAD_METHOD 203
#define TEXT_REASON_CONTENT_CRC 204
#define TEXT_REASON_RECORD_CRC 205
#define TEXT_REASON_RECORD_CUT 206
#define TEXT_REASON_WRITE_FAILED 207
#define TEXT_REASON_NO_PACKAGE 208
#define TEXT_REASON_CANNOT_OPEN 209
#define TEXT_REASON_NO_ENTRY 210
#define TEXT_REASON_UNSAFE_NAME 211
#define TEXT_REASON_LINK_IN_TARGET 212
#define TEXT_REASON_BAD_PATH 213
#define TEXT_REASON_ACCESS_DENIED 214
#define TEXT_REASON_DISK_FULL 215
#define TEXT_REASON_NAME_CLASH 216
/* The space on the folder page, and the check before writing. */
#define TEXT_SPACE_NEEDED 220           /* %s: a size */
#define TEXT_SPACE_FREE 221             /* %s: a size */
#define TEXT_SPACE_UNKNOWN 222
#define TEXT_NO_SPACE 223               /* %s: product, %s: folder, %s: needed, %s: free */
/* Sizes: the number (with the language's decimal sign) and its unit. */
#define TEXT_BYTES 230                  /* %s: a number */
#define TEXT_KB 231                     /* %s: a number */
#define TEXT_MB 232                     /* %s: a number */
#define TEXT_GB 233                     /* %s: a number */
#define TEXT_TB 234                     /* %s: a number */
#define TEXT_DECIMAL 235
#define TEXT_THE_PRODUCT 240            /* stands for a product without a name */
/* Another product's install, which this one never changes. */
#define TEXT_OTHER_PRODUCT 250          /* %s: folder, %s: the other product */
#define TEXT_OTHER_ENTRY 251            /* %s: the other product, %s: its folder */
/* What stands in the way of a file of the product (after TEXT_CANNOT_WRITE's path). */
#define TEXT_REASON_FOLDER_IN_WAY 252
#define TEXT_REASON_FILE_IN_WAY 253
#define TEXT_REASON_DEVICE_NAME 254     /* %s: the entry's name */
/* A product whose programs this Windows cannot run (exit code 11). */
#define TEXT_ARCH_REFUSED 260           /* %s: the product's architecture, "x64" or "arm64" */
/* A prerequisite (a runtime's installer) run before the product's files. */
#define TEXT_PREREQUISITE_RUNNING 280   /* %s: its file name */
#define TEXT_PREREQUISITE_FAILED 281    /* %s: its file name, %s: its exit code */
#define TEXT_PREREQUISITE_NOT_STARTED 282 /* %s: its file name */
#define TEXT_RESTART_NEEDED 283
#define TEXT_RESTART_QUESTION 284
/* One install per product: a move to another folder, the other scope's install. */
#define TEXT_MOVE_QUESTION 270          /* %s: product, %s: its folder, %s: the new folder */
#define TEXT_EARLIER_LEFT 271           /* %s: the earlier install's folder; its lists follow */
#define TEXT_OTHER_SCOPE_MACHINE 272    /* %s: product, %s: its folder */
#define TEXT_OTHER_SCOPE_USER 273       /* %s: product, %s: its folder */
#define TEXT_OTHER_SCOPE_INSTALLED 274  /* %s: product, %s: its folder */
/* A volume of an installer cut into volumes is not beside it (Retry, Cancel). */
#define TEXT_MISSING_VOLUME 275         /* %s: the volume's file */

#define ID_TITLE 503
#define ID_BODY 504
#define ID_FOLDER 510
#define ID_BROWSE 511
#define ID_SPACE 515
#define ID_PROGRESS 520
#define ID_CURRENT_FILE 521
#define ID_SEPARATOR 202
#define ID_BACK 12
#define ID_PICTURE_AREA 530
#define ID_LICENSE 540
#define ID_ACCEPT 541
#define ID_RUN 550

#endif
