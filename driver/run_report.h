// The one way a message of the run reaches the user: every message of the
// bootstrap (its own numbered errors, the work directory's, the launch
// failure of the language library's string 5) goes through ReportMessage,
// which writes it to the run's log and shows it in a box through the
// installed sink, or, in a silent run, only logs it. Either way the caller goes on exactly as after the box: a
// silent run stops or continues where an interactive one would.
// Portable: the box is the sink's business; the bootstrap installs the user
// interface's message box at its start, tests install a double.
#ifndef DRIVER_RUN_REPORT_H
#define DRIVER_RUN_REPORT_H

struct HWND__;

// Caption of the bootstrap's own messages.
constexpr const char* kMessageCaption = "Quillstone";

// Shows `text` (ANSI) in a box with the error icon and OK, owned by `owner`
// (null: none), with `caption` (null: the platform's default caption);
// returns when the user has closed it. `shown`, when not null, is the same
// message in UTF-16 and is shown instead: a translated text keeps its
// script on any system code page.
typedef void (*MessageSink)(const char* text, const char* caption, HWND__* owner, const wchar_t* shown);

// Installs the sink; null installs none (nothing is shown).
void SetMessageSink(MessageSink sink);

// A silent run shows no message; it starts quiet (false).
void SetSilentRun(bool silent);
bool SilentRun();

// Reports `text` (not kept): written to the run's log, then shown through
// the sink with `caption` and `owner` (and `shown`, its UTF-16 form, when
// given) unless the run is silent.
void ReportMessage(const char* text, HWND__* owner, const char* caption = kMessageCaption,
                   const wchar_t* shown = nullptr);

#endif
