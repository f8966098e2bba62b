#include "viewer/SplitRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pellomir::view {

namespace {

namespace fs = std::filesystem;

// "-YYYYMMDDTHHMMSSZ"
constexpr std::size_t kStampChars = 17;
// A name's start is the run's start cut to the second.
constexpr double kNameSlackS = 2;
// Enough of a side file for its first line.
constexpr std::size_t kFirstTimeBytes = 64 * 1024;
// The folder is looked through when it changed, and after this many polls
// all the same, for a file system whose folder times are coarse.
constexpr int kPollsBetweenLooks = 10;

std::optional<int> Digits(std::string_view text)
{
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::int64_t> StampSeconds(std::string_view stamp)
{
    // YYYYMMDDTHHMMSSZ
    if (stamp.size() != kStampChars - 1 || stamp[8] != 'T' || stamp[15] != 'Z')
        return std::nullopt;
    const auto year = Digits(stamp.substr(0, 4)), month = Digits(stamp.substr(4, 2)), day = Digits(stamp.substr(6, 2));
    const auto hour = Digits(stamp.substr(9, 2)), minute = Digits(stamp.substr(11, 2)),
               second = Digits(stamp.substr(13, 2));
    if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    const std::chrono::year_month_day date {std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
        std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok())
        return std::nullopt;
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::string FileNameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

std::string FolderOf(const std::string& path)
{
    std::error_code ignored;
    fs::path folder = fs::absolute(fs::path(path), ignored).parent_path();
    return folder.lexically_normal().string();
}

// The first time in a part's side file: nothing when it has none; Waiting
// when there is no side file.
struct FirstTime {
    bool SideFile = false;
    std::optional<RowTime> Time;
};
FirstTime FirstTimeOf(const std::string& logPath)
{
    TimesFollower times(TimesFileName(logPath));
    TimesFollower::Update read = times.Poll(kFirstTimeBytes);
    FirstTime first;
    first.SideFile = times.CurrentState() != TimesFollower::State::Waiting;
    if (!read.Records.empty())
        first.Time = read.Records.front();
    return first;
}

int MissingBetween(std::int64_t beforeS, std::int64_t afterS, std::int64_t periodS)
{
    const std::int64_t step = afterS - beforeS;
    if (periodS <= 0 || step <= periodS + 1)
        return 0;
    return static_cast<int>(std::llround(static_cast<double>(step) / static_cast<double>(periodS))) - 1;
}

void MarkMissing(std::vector<SplitPart>& parts)
{
    const std::int64_t period = PeriodOfParts(parts);
    for (std::size_t at = 1; at < parts.size(); ++at)
        parts[at].MissingBefore = MissingBetween(parts[at - 1].StartS, parts[at].StartS, period);
}

std::string NotOfTheRun(const std::string& part, const std::string& first)
{
    return part + ": not of the run of " + first + " (its rows' elapsed time does not go on from that run's)";
}

// Every part's first time against the run's, and the run's mark.
std::string CheckParts(SplitParts& run)
{
    const std::int64_t period = PeriodOfParts(run.Parts);
    std::string markedBy;
    for (const SplitPart& part : run.Parts) {
        const FirstTime first = FirstTimeOf(part.Path);
        if (!first.Time || !first.Time->ElapsedUs)
            continue;
        if (!run.Mark) {
            run.Mark = ElapsedMark {part.StartS, *first.Time->ElapsedUs};
            markedBy = part.Path;
            continue;
        }
        if (!PartFits(*run.Mark, part.StartS, *first.Time->ElapsedUs, period))
            return NotOfTheRun(part.Path, markedBy);
    }
    return {};
}

} // namespace

std::optional<PartName> ReadPartName(std::string_view fileName)
{
    // The logger puts the start before the extension of the name it was given.
    std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        dot = fileName.size();
    const std::string_view base = fileName.substr(0, dot);
    if (base.size() < kStampChars || base[base.size() - kStampChars] != '-')
        return std::nullopt;
    const std::optional<std::int64_t> start = StampSeconds(base.substr(base.size() - kStampChars + 1));
    if (!start)
        return std::nullopt;
    return PartName {std::string(base.substr(0, base.size() - kStampChars)), std::string(fileName.substr(dot)), *start};
}

std::string SplitParts::Name() const
{
    return Stem + "-*" + Extension;
}

std::int64_t PeriodOfParts(const std::vector<SplitPart>& parts)
{
    // Two names alone may stand either side of a missing one.
    if (parts.size() < 3)
        return 0;
    std::int64_t least = 0;
    for (std::size_t at = 1; at < parts.size(); ++at) {
        const std::int64_t step = parts[at].StartS - parts[at - 1].StartS;
        if (step > 0 && (least == 0 || step < least))
            least = step;
    }
    return least;
}

bool PartFits(const ElapsedMark& mark, std::int64_t startS, std::int64_t elapsedUs, std::int64_t periodS)
{
    const double byNames = static_cast<double>(startS - mark.StartS);
    const double byElapsed = static_cast<double>(elapsedUs - mark.ElapsedUs) / 1e6;
    // A part's first row comes at its start, or later by a stall, up to a
    // period; never before it. Another run's elapsed time starts again.
    if (byElapsed < byNames - kNameSlackS)
        return false;
    return periodS == 0 || byElapsed <= byNames + kNameSlackS + static_cast<double>(periodS);
}

std::vector<SplitPart> FindParts(const std::string& folder, const std::string& stem, const std::string& extension)
{
    std::vector<SplitPart> parts;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        const std::optional<PartName> read = ReadPartName(name);
        if (!read || read->Stem != stem || read->Extension != extension)
            continue;
        std::error_code typeError;
        if (!entries->is_regular_file(typeError))
            continue;
        parts.push_back({(fs::path(folder) / name).string(), read->StartS, 0});
    }
    std::sort(parts.begin(), parts.end(), [](const SplitPart& a, const SplitPart& b) { return a.StartS < b.StartS; });
    MarkMissing(parts);
    return parts;
}

SplitOpening OpenSplitRun(const std::vector<std::string>& files)
{
    SplitOpening opening;
    if (files.empty())
        return opening;
    SplitParts run;
    std::error_code error;
    if (files.size() == 1) {
        // A log of that name is followed as it is, and so is one not there
        // yet, unless it names a split run that is.
        const std::string& given = files.front();
        if (fs::exists(fs::symlink_status(given, error)) || given.empty())
            return opening;
        run.Folder = FolderOf(given);
        const std::string name = FileNameOf(given);
        std::size_t dot = name.find_last_of('.');
        if (dot == std::string::npos || dot == 0)
            dot = name.size();
        run.Stem = name.substr(0, dot);
        run.Extension = name.substr(dot);
        run.Parts = FindParts(run.Folder, run.Stem, run.Extension);
        if (run.Parts.empty() && run.Extension.empty()) {
            // "night" for the run logged as "night.csv".
            run.Extension = ".csv";
            run.Parts = FindParts(run.Folder, run.Stem, run.Extension);
        }
        if (run.Parts.empty())
            return opening;
    } else {
        std::string first;
        for (const std::string& file : files) {
            const std::optional<PartName> name = ReadPartName(FileNameOf(file));
            if (!name) {
                opening.Error = file
                    + ": not a part of a split run (its name has no start such as -20261217T044500Z before the "
                      "extension)";
                return opening;
            }
            const std::string folder = FolderOf(file);
            if (first.empty()) {
                first = file;
                run.Folder = folder;
                run.Stem = name->Stem;
                run.Extension = name->Extension;
            } else if (folder != run.Folder || name->Stem != run.Stem || name->Extension != run.Extension) {
                opening.Error = file + ": not a part of the same run as " + first + " (another name or folder)";
                return opening;
            }
            const fs::file_status status = fs::status(file, error);
            if (!fs::exists(status)) {
                opening.Error = file + ": No such file or directory";
                return opening;
            }
            if (!fs::is_regular_file(status)) {
                opening.Error = file + (fs::is_directory(status) ? ": Is a directory" : ": Not a regular file");
                return opening;
            }
            // A part given twice, as a glob and the stem may give it, is read once.
            const bool known = std::any_of(
                run.Parts.begin(), run.Parts.end(), [&](const SplitPart& part) { return part.StartS == name->StartS; });
            if (!known)
                run.Parts.push_back({(fs::path(run.Folder) / FileNameOf(file)).string(), name->StartS, 0});
        }
        std::sort(run.Parts.begin(), run.Parts.end(),
            [](const SplitPart& a, const SplitPart& b) { return a.StartS < b.StartS; });
        MarkMissing(run.Parts);
    }
    opening.Error = CheckParts(run);
    if (opening.Error.empty())
        opening.Run = std::move(run);
    return opening;
}

struct SplitRun::Followed {
    explicit Followed(const std::string& path)
        : Log(std::make_unique<LogFollower>(path))
        , Times(std::make_unique<TimesFollower>(TimesFileName(path)))
    {
    }
    std::unique_ptr<LogFollower> Log;
    std::unique_ptr<TimesFollower> Times;
    std::int64_t Offset = 0;             // added to the part's own row numbers
    std::optional<std::int64_t> LastRow; // by the part's own numbers
    bool TimesSeen = false;
    // Skipped before a header the part was read on past, which the reader
    // forgets there.
    std::size_t MalformedBefore = 0;
};

SplitRun::SplitRun(SplitParts parts)
    : Run(std::move(parts))
{
    StartAgain();
    TimesRestartDue = false;
    // Parts chosen from the middle of a run are the parts asked for.
    if (!Run.Parts.empty()) {
        const std::vector<SplitPart> there = FindParts(Run.Folder, Run.Stem, Run.Extension);
        FollowsOn = there.empty() || there.back().StartS <= Run.Parts.back().StartS;
    }
}

SplitRun::~SplitRun() = default;

void SplitRun::StartAgain()
{
    Parts.clear();
    for (const SplitPart& part : Run.Parts)
        Parts.emplace_back(part.Path);
    RowsAt = 0;
    TimesAt = 0;
    Starts.clear();
    TimesRestartDue = true;
}

void SplitRun::PollRows(LogFollower::Sink& sink)
{
    if (Parts.empty())
        return;
    // Parts are looked for before the last one is read: once the next is
    // there, the logger has written the last row it had for the one before.
    if (RowsAt + 1 == Parts.size() && FollowsOn)
        FindNewParts();

    struct Numbered final : LogFollower::Sink {
        SplitRun& Split;
        LogFollower::Sink& Out;
        bool Restarted = false;
        Numbered(SplitRun& split, LogFollower::Sink& out)
            : Split(split)
            , Out(out)
        {
        }
        void NewRun() override
        {
            // A header within a part, met again as the run is read anew, is
            // no rewrite: the part is read on.
            Followed& part = Split.Parts[Split.RowsAt];
            const std::pair again {Split.RowsAt, part.Log->ModifiedNs()};
            if (Split.ReadAgainFor != again)
                Restarted = true;
            else
                part.MalformedBefore += part.Log->MalformedLines();
        }
        void Take(const LogSample& row) override
        {
            if (Restarted)
                return;
            Followed& part = Split.Parts[Split.RowsAt];
            LogSample joined = row;
            joined.RowNumber += part.Offset;
            if (!part.LastRow && Split.RowsAt > 0)
                Split.Starts.push_back({joined.RowNumber, Split.RowsAt});
            part.LastRow = row.RowNumber;
            Out.Take(joined);
        }
    } numbered(*this, sink);

    std::size_t budget = kPollBytes;
    for (;;) {
        Followed& part = Parts[RowsAt];
        const std::uint64_t before = part.Log->BytesRead();
        part.Log->SetPlaces(RowPlaces);
        part.Log->Poll(numbered, budget);
        if (numbered.Restarted) {
            // A part rewritten: what was read of the run may be stale from
            // there on, and is read again from the start.
            ReadAgainFor = std::pair {RowsAt, part.Log->ModifiedNs()};
            StartAgain();
            sink.NewRun();
            return;
        }
        const std::uint64_t read = part.Log->BytesRead() - before;
        budget -= std::min<std::size_t>(budget, static_cast<std::size_t>(read));
        if (part.Log->MoreToRead() || budget == 0)
            return;
        if (RowsAt + 1 == Parts.size()) {
            DropAbandonedLast();
            return;
        }
        Followed& next = Parts[RowsAt + 1];
        next.Offset
            = part.Offset + (part.LastRow ? *part.LastRow + 1 : 0) + (Run.Parts[RowsAt + 1].MissingBefore > 0 ? 1 : 0);
        ++RowsAt;
    }
}

void SplitRun::DropAbandonedLast()
{
    // The logger opens the next file ahead and removes it again when the run
    // ends before that file's period: a part that never had a row.
    const Followed& last = Parts.back();
    if (RowsAt == 0 || last.LastRow || last.Log->CurrentState() != LogFollower::State::Removed)
        return;
    Parts.pop_back();
    Run.Parts.pop_back();
    --RowsAt;
    TimesAt = std::min(TimesAt, RowsAt);
}

void SplitRun::PollTimes(TimesFollower::Sink& sink)
{
    if (std::exchange(TimesRestartDue, false))
        sink.NewRun();
    if (Parts.empty())
        return;

    // The part's times numbered on as its rows are.
    struct Numbered final : TimesFollower::Sink {
        TimesFollower::Sink& Out;
        std::int64_t Offset = 0;
        bool Restarted = false;
        std::optional<RowTime> First; // of this poll of the part
        explicit Numbered(TimesFollower::Sink& out)
            : Out(out)
        {
        }
        void NewRun() override { Restarted = true; }
        void Take(const RowTime& time) override
        {
            if (Restarted)
                return;
            if (!First)
                First = time;
            RowTime joined = time;
            joined.RowNumber += Offset;
            Out.Take(joined);
        }
    } numbered(sink);

    std::size_t budget = kPollBytes;
    for (;;) {
        Followed& part = Parts[TimesAt];
        numbered.Offset = part.Offset;
        numbered.First.reset();
        const std::uint64_t before = part.Times->BytesRead();
        part.Times->SetPlaces(TimePlaces);
        part.Times->Poll(numbered, budget);
        if (numbered.Restarted) {
            // A side file rewritten: the times of the run are read again.
            for (std::size_t at = 0; at <= TimesAt; ++at)
                Parts[at].Times = std::make_unique<TimesFollower>(TimesFileName(Run.Parts[at].Path));
            TimesAt = 0;
            sink.NewRun();
            return;
        }
        if (part.Times->CurrentState() == TimesFollower::State::Following)
            part.TimesSeen = true;
        if (!Run.Mark && numbered.First && numbered.First->ElapsedUs && numbered.First->RowNumber == 0)
            Run.Mark = ElapsedMark {Run.Parts[TimesAt].StartS, *numbered.First->ElapsedUs};
        const std::uint64_t after = part.Times->BytesRead();
        budget -= std::min<std::size_t>(budget, static_cast<std::size_t>(after >= before ? after - before : 0));
        // A part's times are done once its rows are and its side file is read.
        if (part.Times->MoreToRead() || budget == 0 || TimesAt >= RowsAt)
            return;
        ++TimesAt;
    }
}

TimesFollower::Update SplitRun::PollTimes()
{
    struct Collect final : TimesFollower::Sink {
        TimesFollower::Update Got;
        void NewRun() override
        {
            Got.Restarted = true;
            Got.Records.clear();
        }
        void Take(const RowTime& time) override { Got.Records.push_back(time); }
    } collect;
    PollTimes(collect);
    return std::move(collect.Got);
}

std::int64_t SplitRun::RowsNumberOffset() const noexcept
{
    return Parts.empty() ? 0 : Parts[RowsAt].Offset;
}

std::int64_t SplitRun::TimesNumberOffset() const noexcept
{
    return Parts.empty() ? 0 : Parts[TimesAt].Offset;
}

void SplitRun::FindNewParts()
{
    std::error_code error;
    const fs::file_time_type changed = fs::last_write_time(Run.Folder, error);
    if (!error && FolderSeen == changed && ++PollsSinceLook < kPollsBetweenLooks)
        return;
    PollsSinceLook = 0;
    FolderSeen = error ? std::nullopt : std::optional(changed);
    const std::vector<SplitPart> found = FindParts(Run.Folder, Run.Stem, Run.Extension);
    for (const SplitPart& candidate : found) {
        if (candidate.StartS <= Run.Parts.back().StartS
            || std::find(Refused.begin(), Refused.end(), candidate.Path) != Refused.end())
            continue;
        // The logger writes a part's side file before its log: a side file
        // without a line yet is a part whose first row is still to come.
        const FirstTime first = FirstTimeOf(candidate.Path);
        if (first.SideFile && !first.Time) {
            FolderSeen.reset(); // its first line does not change the folder
            return;
        }
        std::vector<SplitPart> known = Run.Parts;
        known.push_back(candidate);
        const std::int64_t period = PeriodOfParts(known);
        if (Run.Mark && first.Time && first.Time->ElapsedUs
            && !PartFits(*Run.Mark, candidate.StartS, *first.Time->ElapsedUs, period)) {
            // Another run under the same name, begun after this one ended.
            Refused.push_back(candidate.Path);
            continue;
        }
        SplitPart part = candidate;
        part.MissingBefore = MissingBetween(Run.Parts.back().StartS, part.StartS, period);
        Run.Parts.push_back(part);
        Parts.emplace_back(part.Path);
    }
}

const LogFollower& SplitRun::Log() const noexcept
{
    return *Parts[RowsAt].Log;
}

const TimesFollower& SplitRun::Times() const noexcept
{
    return *Parts[TimesAt].Times;
}

bool SplitRun::TimesFollowed() const noexcept
{
    return std::any_of(Parts.begin(), Parts.end(), [](const Followed& part) {
        return part.TimesSeen || part.Times->CurrentState() == TimesFollower::State::Following;
    });
}

std::int64_t SplitRun::TimesModifiedNs() const noexcept
{
    const Followed& part = Parts[RowsAt];
    if (part.Times->CurrentState() == TimesFollower::State::Following)
        return part.Times->ModifiedNs();
    return part.Log->ModifiedNs();
}

bool SplitRun::MoreToRead() const noexcept
{
    return Parts[RowsAt].Log->MoreToRead() || Parts[TimesAt].Times->MoreToRead() || TimesAt < RowsAt
        || RowsAt + 1 < Parts.size();
}

std::size_t SplitRun::MalformedLines() const noexcept
{
    std::size_t lines = 0;
    for (const Followed& part : Parts)
        lines += part.MalformedBefore + part.Log->MalformedLines();
    return lines;
}

std::size_t SplitRun::MalformedTimes() const noexcept
{
    std::size_t lines = 0;
    for (const Followed& part : Parts)
        lines += part.Times->MalformedLines();
    return lines;
}

std::uint64_t SplitRun::BytesRead() const noexcept
{
    std::uint64_t bytes = 0;
    for (const Followed& part : Parts)
        bytes += part.Log->BytesRead();
    return bytes;
}

} // namespace pellomir::view
