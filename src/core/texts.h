#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The catalogue of the program's own Japanese texts: what it looks for in the router's
// page, the state names, the messages and the log texts. They are written here as UTF-8
// so that they can be read; Sjis() gives the CP932 bytes that the program works with.
namespace tolvane {

enum class TText {
    StartMarker,  // "回線状態"
    EndMarker,    // "割当IPアドレス"
    State1,       // "未設定"
    State2,       // "ダイヤル中"
    State3,       // "認証中"
    State4,       // "通信中"
    State5,       // "切断処理中"
    State6,       // "未通信"
    State7,       // "課金制限のため接続不可"
    UnknownState, // shown when the page holds no known state name
    MsgCheckFailed,
    MsgTimeout,
    MsgPostSuccess,
    MsgPostFailure,
    MsgGetFailure,
    LogPostSuccess,
    LogGetSuccess,
    LogPostFailure,
    LogGetFailure,
    LogManualUpdate,
    StatusCaptionPrefix,
    DesignCaption,
    AboutText,
    SettingsWriteError, // "%s に書き込めません"
    NotAnInteger,       // "'%s' は整数値ではありません"
    PasswordUnreadable, // a stored password that cannot be opened here
    NotifyCheckBox,     // the option on the "その他" page
    NotifyTitle,        // the title of a state-change notification
    NotifyDown,         // its text by the new category, the state name follows
    NotifyChanging,
    NotifyUp,
    NoTray,          // the window stays because the desktop has no tray
    HelpFileMissing, // "ヘルプファイル %s が見つかりません。"
    UnexpectedError, // an error that carries no text of its own

    // The settings file and the password key.
    SettingsNotAFile,   // "設定ファイル %s は…": a folder, a FIFO... at the settings path
    SettingsUnreadable, // a settings file that exists but cannot be read
    PasswordKeyAtLoad,  // the stored password does not open; a key problem follows
    PasswordKeyAtSave,  // a new password was not saved; a key problem follows
    KeyOpenToOthers,    // the key problems, each naming the key file ("%s")
    KeySymbolicLink,
    KeyDamaged,
    KeyOtherOwner,
    KeyUnreadable,
    KeyCannotCreate,
    KeyNoFolder,

    QuitUnsavedQuestion, // the settings could not be saved at 終了: quit anyway?
    QuitUnsavedButton,
    KeepRunningButton,
    HistoryDamaged,  // the history file was damaged: kept as %s, a new one started
    HistoryUnusable, // the history file cannot be used: %s (why)
    HistoryPage,     // the page's tab
    History24h,
    History7d,
    History30d,
    HistoryAvailability, // before the three figures
    HistoryWatched,      // how much of the span was watched, "%s" the share
    HistoryNoFigure,     // nothing watched in the span
    HistoryExport,       // the button that opens the two export choices
    HistoryExportCsv,
    HistoryExportJson,
    HistoryColumns,  // the incident list's headers, separated by '|'
    HistoryLineDown, // the kinds of incident
    HistoryRefused,
    HistoryUnreachable,
    HistoryOngoing, // an incident that has not ended
    HistoryLoading,
    HistoryReadError,   // "%s" why
    HistoryExportError, // "%s" the file
    HistoryPast,        // "過去%s": a span's name in its figure
    HistoryDowntime,    // after a figure: "%s" the total length, then "%s" the number of outages
    HistoryNoDowntime,  // after a figure without any downtime
    HistoryMonthly,     // the span choice that shows a month at a time
    HistoryMonthName,   // "%s" the year, then "%s" the month
    HistoryDayName,     // "%s" the month, then "%s" the day, then "%s" the day of the week
    HistoryWeekdays,    // Sunday to Saturday, separated by '|'
    HistoryPrevMonth,
    HistoryNextMonth,
    HistoryLegendUp, // the legend of the timeline (unwatched: HistoryNoFigure)
    HistoryLegendChanging,
    HistoryLegendDown,
    HistoryLegendFull, // the legend of the days of a month
    HistoryLegendMinor,
    HistoryLegendMajor,
    HistoryHourTick,       // "%s時": an hour on the time axis
    HistoryExportPdf,      // the monthly report
    HistorySheetColumns,   // the people's CSV headers, separated by '|'
    HistoryReportTitle,    // "%s" the month
    HistoryReportRouter,   // "%s" the router's address
    HistoryReportMade,     // "%s" when, then "%s" the program and its version
    HistoryReportWatched,  // "%s" the watched share of the month
    HistoryReportDays,     // above the daily bars
    HistoryReportList,     // above the incident list; "%s" how many
    HistoryReportNone,     // a month without incidents
    HistoryReportPage,     // "%s" the page, then "%s" the pages
    HistoryManual,         // an incident kind: the user's own disconnect
    HistoryAuthError,      // an incident kind: the router refused the credentials (401)
    HistoryUnwatchedAfter, // after the end of an incident that unwatched time cut off
    HistoryWaiting,        // writes to the file have failed for a while; "%s" why
    HistoryGaveUp,         // too much waited: nothing is kept from "%s" (a time) on
    HistoryLegendUnknown,  // watched, but the router did not tell the line's state
    HistoryBeyondLine,     // an incident kind: the line up, the internet not reached
    HistoryQualityKind,    // an incident kind: the internet reached, but poorly
    HistoryInternetFigure, // the internet's figure for what is shown: "%s" the figure and its counts
    HistoryInternetCounts, // after it: "%s" incidents not reached, then "%s" degraded
    HistoryLatency,        // above the latency chart: what the line and the shading are
    HistoryLossLegend,     // the loss colours' title, then the colours' names, separated by '|'
    HistoryQualityColumns, // the people's CSV: headers of the minutes' section, separated by '|'
    HistoryReportQuality,  // the report: "%s" median, "%s" 95th percentile (ms), then "%s" the loss
    HistoryLatencyTip,     // a column of the latency chart: "%s" median, least, highest (ms), loss
    HistoryLossTip,        // a column without an answer: "%s" the loss
    HistoryReportLatency,  // the report: above the month's latency chart
    // Calm alerts, the reconnect watchdog and hooks
    NotifyRefused,     // the router refused a check; "%s" is the reply's status
    NotifyUnreachable, // the router could not be reached
    NotifyAddress,     // a changed WAN address; "%s" is the new address
    NotifyDownFor,     // appended to the back-up text; "%s" is the duration
    NotifyNewAddress,  // appended to the back-up text when the address changed
    DurationHours,     // "%s時間"
    DurationMinutes,   // "%s分"
    DurationSeconds,   // "%s秒"
    LogWatchConnect,   // " 自動接続しました（切断から%s・%s回目）": how long down, which try
    LogWatchRest,      // the user disconnected: the watchdog rests
    LogWatchResume,    // a connect ended the rest
    LogWatchRefused,   // the router refused: no reconnects until a check succeeds
    LogWatchCap,       // the hourly cap holds a reconnect back; "%s" is the cap
    LogDailyDisconnect, // the daily reconnect's disconnect
    LogDailyConnect,    // the daily reconnect's connect
    LogHookExit,        // " フック %s 終了: "; the exit code follows
    LogHookTimeout,     // the hook ran past its time and was ended
    LogHookFailed,      // the hook could not be started; "%s" is why
    LogHookNotAbsolute, // the hook's path is not absolute
    LogHookWritable,    // the settings file or folder can be changed by others; "%s" names it
    LogHookDropped,     // the queue was full: the oldest waiting run was dropped
    LogHookOwner,       // the hook, a folder on its path or its link's target is another user's; "%s"
    LogHookMissing,     // the hook's file is not there; "%s"
    LogHookNotProgram,  // the hook is not an executable regular file; "%s"
    LogHookCrashed,     // the hook ended by a signal; "%s" is its number
    LogHeaderFile,      // the reply header file cannot be written; "%s" the file, "%s" why
    DailyAtUnreadable,  // [Watchdog] DailyAt is no time of day; "%s" is its value
    TipNotify,          // the tooltips of the "その他" page's newer controls
    TipWatchdog,
    TipWatchdogSeconds,
    TipNotifyAddress,
    TipHook,
    WatchdogCheckBox, // the options on the "その他" page
    WatchdogSecondsLabel,
    AddressCheckBox,
    HookLabel,
    NotifyInternetDown,         // the line up, the internet not reached (a login page in the way too)
    NotifyInternetDegraded,     // the internet reached, but poorly
    NotifyInternetBack,         // reached again; "%s" how long it was not
    NotifyInternetQualityBack,  // its quality back; "%s" how long it was poor
    LogWatchInternetDisconnect, // the watchdog's disconnect; "%s" how long not reached, "%s" which try
    LogWatchInternetConnect,    // and its connect after it
    InternetLabel,              // the state box's label of the internet's line
    InternetRoundTrip,          // after the state: "%s" the last median round trip in ms
    InternetLoss,               // after that: "%s" the loss over the quality window in %
    InternetFault,              // after that: "%s" where the fault lies
    InternetTip,                // what the tray tip gains: "%s" the state and round trip
    InternetPage,               // the settings page's title
    InternetCheckBox,           // the page's controls
    InternetMethodLabel,
    InternetTargetsLabel,
    InternetIntervalLabel,
    InternetWatchdogCheckBox,
    TipInternet, // and their tooltips
    TipInternetMethod,
    TipInternetTargets,
    TipInternetInterval,
    TipInternetWatchdog,
    Count
};

// The text as UTF-8, exactly as written in the catalogue.
std::string_view Utf8(TText id);
// The text as CP932 bytes (converted once, then kept).
const std::string& Sjis(TText id);
// The UTF-8 text with its "%s" replaced by value (UTF-8).
std::string Utf8With(TText id, std::string_view value);
// The same for a text with two "%s", in their order.
std::string Utf8With(TText id, std::string_view first, std::string_view second);
// A duration in words (UTF-8), for the notifications, the log and the history alike: "12分34秒",
// "1時間0分3秒", "2分", "45秒"; zero seconds after larger units are left out, less than none is none.
std::string DurationWords(std::int64_t seconds);

} // namespace tolvane
