#pragma once

#include <QMap>
#include <QString>

#include <optional>

// File name -> text, the way the diagnostics package and the service exchange files.
using DiagnosticFiles = QMap<QString, QString>;

// The user interface's own files for a package: "ui.log", "ui.log.1" and "ui.json" when each reads as
// UTF-8, and always "ui-about.txt" (version, operating system, time, machine, user, language and theme).
[[nodiscard]] DiagnosticFiles uiDiagnosticFiles();

// The text of "ui-about.txt".
[[nodiscard]] QString uiAboutText();

// "summary.txt" of a package made without the service.
inline constexpr char kNoServiceSummary[] =
    "The ZK4 Veyra service did not answer; only the UI files are included.\n";

// Writes the package: the service's files when there are any, else the UI's files and "summary.txt",
// each at the archive's root (names with "/" or starting with "." are left out). The files go through
// a private temporary folder (mode 0700) and the archive through a temporary file beside the
// destination, which replaces the destination only once it is complete: a failure leaves whatever
// was there. None on success, else why not. Any thread; blocks until done.
[[nodiscard]] std::optional<QString> writeDiagnosticsZip(const QString &destination,
                                                         const std::optional<DiagnosticFiles> &serviceFiles,
                                                         const DiagnosticFiles &uiFiles);
