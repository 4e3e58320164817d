/*
 * Turns the argument list into one queued X10 command in three separate steps. ReadX10Command
 * sorts the words into optional parts and collects messages, PlanX10Command fills in defaults,
 * asks the lookup whether the device accepts the function and picks one queue operation or an
 * error, and QueueX10Command hands the plan to the gateway. A message from the reading does not
 * itself stop the planning; a missing function does.
 */
#include "program/program_arguments.h"

#include "comm/gateway.h"

#include <QDir>
#include <QFileInfo>

namespace lumidor {

namespace {

// Decimal digits only: no sign, no blanks, no other base.
std::optional<int> WholeNumber(const QString &text)
{
    // Nine digits at most: 999999999 still fits an int, so toInt() below cannot overflow.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return text.toInt();
}

// The exact name first, then the names of codes 0 to count - 1 without regard to case.
template <typename Code>
std::optional<Code> CodeFromWord(const QString &word, std::optional<Code> (*exact)(QStringView),
                                 QString (*name)(Code), int count)
{
    if (const auto found = exact(word))
        return found;
    // The codes are cast from the running index, so the enumeration must run from 0 without gaps
    // and `count` must match it.
    for (int i = 0; i < count; ++i)
        if (name(static_cast<Code>(i)).compare(word, Qt::CaseInsensitive) == 0)
            return static_cast<Code>(i);
    return std::nullopt;
}

std::optional<TX10Function> FunctionFromWord(const QString &word)
{
    return CodeFromWord(word, &TryFunctionFromName, &FunctionName, FunctionCount);
}

std::optional<TExtendedCode> ExtendedCodeFromWord(const QString &word)
{
    return CodeFromWord(word, &TryExtendedCodeFromName, &ExtendedCodeName, ExtendedCodeCount);
}

QString Quoted(const QString &word)
{
    // CommaText masks the control characters and may add quotes of its own; all quotes are then
    // removed and one pair is set, so the word a"b is shown as "ab".
    return QLatin1Char('"') + CommaText({word}).remove(QLatin1Char('"')) + QLatin1Char('"');
}

// The message for a word that stands where the function belongs.
QString NoFunctionError(const QString &word)
{
    // A word gets here only after the house and unit steps have left it, so a lower-case letter is
    // most likely a mistyped house code.
    if (word.size() == 1 && word[0] >= QLatin1Char('a') && word[0] <= QLatin1Char('p'))
        return QStringLiteral("House code must be an upper-case letter A to P: ") + Quoted(word);
    // Reached by a number out of range, as in "A 17 On", and also by a second number after the
    // unit, as in "A 5 6 On".
    if (WholeNumber(word))
        return QStringLiteral("Unit must be a number from 1 to 16: ") + Quoted(word);
    return QStringLiteral("Unknown X10 function: ") + Quoted(word);
}

// Functions that go to units with a level.
constexpr TFunctionSet LevelFunctionSet{
    TX10Function::On,     TX10Function::Off,           TX10Function::Dim,
    TX10Function::Bright, TX10Function::StatusRequest, TX10Function::Play,
    TX10Function::Stop,   TX10Function::Next,          TX10Function::Previous};

} // namespace

QStringList ProgramArguments(const QStringList &argv)
{
    QStringList arguments;
    // Starts at 1 because element 0 is the program itself; an empty list gives an empty result.
    for (qsizetype i = 1; i < argv.size(); ++i) {
        if (argv[i].isEmpty())
            break;
        arguments.append(argv[i]);
    }
    return arguments;
}

QString CommaText(const QStringList &arguments)
{
    QStringList items;
    items.reserve(arguments.size());
    // Each item is taken by value, since it is rewritten below while the caller's list stays as it
    // is.
    for (QString item : arguments) {
        bool quote = item.isEmpty();
        for (QChar &c : item) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                c = QLatin1Char('?');
                quote = true;
            } else if (c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('"')) {
                quote = true;
            }
        }
        // The quotes inside are doubled before the outer pair is added: say "hi" becomes "say
        // ""hi""". An empty argument becomes "" and so stays visible between the commas.
        if (quote)
            item =
                QLatin1Char('"') + item.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        items.append(item);
    }
    return items.join(QLatin1Char(','));
}

QString DocumentParameterPath(const QStringList &arguments, const QString &workingFolder)
{
    if (arguments.isEmpty())
        return {};
    // An absolute argument keeps its own folder; with the working folder /home/a, "../b/c.x10"
    // becomes /home/b/c.x10.
    return QDir::cleanPath(QDir(workingFolder).absoluteFilePath(arguments.first()));
}

bool HasDocumentParameter(const QStringList &arguments, const QString &workingFolder)
{
    // The cheap test of the ending comes first, so other words never reach the file system.
    if (arguments.isEmpty() || !arguments.first().endsWith(QStringLiteral("x10"), Qt::CaseSensitive))
        return false;
    return QFileInfo(DocumentParameterPath(arguments, workingFolder)).isFile();
}

TX10CommandWords ReadX10Command(const QStringList &arguments, qsizetype start)
{
    TX10CommandWords words;
    // The cursor moves only past a word that was used or reported; an optional part that does not
    // match leaves its word to the next step. "A 5 Dim 40" gives house A, unit 5, Dim and level
    // 40. A start at or past the end returns no words and no error, as no command was given.
    qsizetype i = start;
    const auto atEnd = [&] { return i >= arguments.size(); };
    if (atEnd())
        return words;

    // House: one upper-case letter.
    if (const std::optional<THouseCode> house = HouseCodeFromText(arguments[i])) {
        words.House = *house;
        ++i;
    }
    // Unit.
    if (!atEnd()) {
        // A number outside 1 to 16 is not consumed; it fails as a function name below, which ends
        // the reading with nothing to plan.
        if (const auto unit = WholeNumber(arguments[i]); unit && IsValidUnitCode(*unit)) {
            words.Unit = TUnitCode(*unit);
            ++i;
        }
    }
    // Function: without one the list names no command.
    if (atEnd()) {
        words.Errors.append(QStringLiteral("No X10 function given"));
        return words;
    }
    words.Function = FunctionFromWord(arguments[i]);
    if (!words.Function) {
        words.Errors.append(NoFunctionError(arguments[i]));
        return words;
    }
    ++i;
    // Extended code: read after any function, counted only with "Extended code".
    if (!atEnd()) {
        // An extended code after another function is reported but still stepped over, so a level
        // behind it can be read.
        if (const auto extCode = ExtendedCodeFromWord(arguments[i])) {
            if (*words.Function == TX10Function::ExtendedCode)
                words.ExtCode = extCode;
            else
                words.Errors.append(QStringLiteral("An extended code goes only with the function \"") +
                                    FunctionName(TX10Function::ExtendedCode) + QStringLiteral("\": ") +
                                    Quoted(arguments[i]));
            ++i;
        }
    }
    // Level.
    if (!atEnd()) {
        if (const auto level = WholeNumber(arguments[i])) {
            // WholeNumber yields no negative values, so only the upper limit is tested. With a
            // higher number Level stays empty and the rest of the list is still read.
            if (*level <= 100) {
                words.Level = TDimLevel(*level);
                ++i;
            } else {
                words.Errors.append(QStringLiteral("Level must be a number from 0 to 100: ") +
                                    Quoted(arguments[i]));
                ++i;
            }
        }
    }
    for (; i < arguments.size(); ++i)
        words.Errors.append(QStringLiteral("Argument ignored: ") + Quoted(arguments[i]));
    return words;
}

TCommandLinePlan PlanX10Command(const TX10CommandWords &words, const TCommandLineLookup &lookup)
{
    TCommandLinePlan plan;
    if (!words.Function)
        return plan;
    // The defaults matter for house-wide functions too: without an address, the device at A1
    // decides below whether the function is accepted.
    plan.House = words.House.value_or('A');
    plan.Unit = words.Unit.value_or(1);
    plan.Function = *words.Function;
    plan.ExtCode = words.ExtCode.value_or(TExtendedCode::PresetDimLevel);
    plan.Level = words.Level.value_or(0);

    const QString functionText = QLatin1Char('"') + FunctionName(plan.Function) + QLatin1Char('"');
    // Without a lookup the set is empty, so every function is refused.
    const TFunctionSet accepted =
        lookup.UnitFunctions ? lookup.UnitFunctions(plan.House, plan.Unit) : TFunctionSet{};
    if (!accepted.Contains(plan.Function)) {
        plan.Error = AddressText(plan.House, plan.Unit) + QStringLiteral(" does not accept the function ") +
                     functionText + QStringLiteral(" (no device there, or its type does not take it)");
        return plan;
    }

    const bool global = IsGlobalFunction(plan.Function, plan.ExtCode);
    // Only a complete address selects the unit branch. With just a house or just a unit, the
    // command must be house-wide, and a given unit then serves only for the acceptance test above.
    if (words.House && words.Unit) {
        if (plan.Function == TX10Function::ExtendedCode) {
            if (!words.ExtCode) {
                plan.Error = functionText + QStringLiteral(" needs the name of an extended code");
                return plan;
            }
            plan.Operation = TCommandLineOperation::DeviceFunction;
            if (lookup.DeviceDimDuration)
                plan.DimDuration =
                    lookup.DeviceDimDuration(plan.House, plan.Unit).value_or(TDimDuration::Seconds3_7);
            return plan;
        }
        if (LevelFunctionSet.Contains(plan.Function)) {
            // Tests the word and not plan.Level, whose default 0 could not be told from a typed 0.
            // "A 5 Dim 40" becomes a device function with level 40, "A 5 Dim" a unit function that
            // passes no level.
            plan.Operation =
                words.Level ? TCommandLineOperation::DeviceFunction : TCommandLineOperation::UnitFunction;
            return plan;
        }
        plan.Error = functionText + QStringLiteral(" cannot be sent to one unit; leave out the unit");
        return plan;
    }
    if (!global) {
        plan.Error = functionText + QStringLiteral(" needs a house code and a unit");
        return plan;
    }
    // Without a house word the active house is used; the default A in plan.House is then not
    // passed on.
    plan.Operation =
        words.House ? TCommandLineOperation::GlobalFunction : TCommandLineOperation::ActiveHouseFunction;
    return plan;
}

void QueueX10Command(TX10_Gateway &gateway, const TCommandLinePlan &plan, const QString &source)
{
    const TUnitSet units{plan.Unit};
    switch (plan.Operation) {
    case TCommandLineOperation::None:
        break;
    case TCommandLineOperation::DeviceFunction:
        gateway.QueueDeviceFunction(source, plan.House, units, plan.Function, plan.ExtCode, plan.Level,
                                    plan.DimDuration, true);
        break;
    case TCommandLineOperation::UnitFunction:
        gateway.QueueUnitFunction(source, plan.House, units, plan.Function);
        break;
    case TCommandLineOperation::GlobalFunction:
        gateway.QueueGlobalFunction(source, plan.House, plan.Function, plan.ExtCode);
        break;
    case TCommandLineOperation::ActiveHouseFunction:
        gateway.QueueActiveHouseFunction(source, plan.Function, plan.ExtCode);
        break;
    }
}

} // namespace lumidor
