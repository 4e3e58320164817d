#include "sim/upload.h"

#include "sim/x10_codes.h"

#include <QStringList>

#include <cmath>

namespace lumidor::sim {

namespace {

constexpr int kMaxDataBytes = 8;
constexpr int kDimFunction = 4;
constexpr int kBrightFunction = 5;
constexpr int kExtendedFunction = 7;

bool ParseNumber(const QString &token, int &value)
{
    QString t = token;
    if (t.endsWith(QLatin1Char('%')))
        t.chop(1);
    bool ok = false;
    value =
        t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toInt(&ok, 16) : t.toInt(&ok, 10);
    return ok;
}

// Matches the longest function name at tokens[i]; returns its code and the tokens used.
int MatchFunction(const QStringList &tokens, int i, int &used)
{
    int best = -1;
    used = 0;
    for (int code = 0; code < 16; ++code) {
        const QStringList words = FunctionName(code).split(QLatin1Char(' '));
        if (i + words.size() > tokens.size() || words.size() <= used)
            continue;
        bool match = true;
        for (int w = 0; w < words.size() && match; ++w)
            match = tokens[i + w].compare(words[w], Qt::CaseInsensitive) == 0;
        if (match) {
            best = code;
            used = static_cast<int>(words.size());
        }
    }
    if (best < 0 && tokens[i].compare(QLatin1String("Extended"), Qt::CaseInsensitive) == 0) {
        used = 1;
        return kExtendedFunction;
    }
    return best;
}

} // namespace

std::optional<std::vector<uint8_t>> ParseUpload(const QString &text, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<std::vector<uint8_t>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QStringList tokens = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (tokens.isEmpty())
        return fail(QStringLiteral("empty upload"));
    std::vector<uint8_t> data;
    std::vector<bool> isFunction;
    char house = 0;
    for (int i = 0; i < tokens.size();) {
        const QString &token = tokens[i];
        const QChar first = token.at(0).toUpper();
        int unit = 0;
        if (first >= QLatin1Char('A') && first <= QLatin1Char('P') &&
            (token.size() == 1 || (ParseNumber(token.mid(1), unit) && unit >= 1 && unit <= 16))) {
            house = static_cast<char>(first.unicode());
            if (token.size() > 1) {
                data.push_back(static_cast<uint8_t>(HouseNibble(house) << 4 | UnitNibble(unit)));
                isFunction.push_back(false);
            }
            ++i;
            continue;
        }
        int used = 0;
        const int function = MatchFunction(tokens, i, used);
        if (function < 0)
            return fail(QStringLiteral("unknown word: ") + token);
        if (!house)
            return fail(QStringLiteral("a function needs a house code before it: ") + token);
        i += used;
        data.push_back(static_cast<uint8_t>(HouseNibble(house) << 4 | function));
        isFunction.push_back(true);
        // The bytes that belong to a function (dim amount, extended data and command) count as
        // function bytes in the mask.
        int extra = function == kDimFunction || function == kBrightFunction ? 1
                    : function == kExtendedFunction                         ? 2
                                                                            : 0;
        for (int k = 0; k < extra; ++k, ++i) {
            int value = 0;
            if (i >= tokens.size() || !ParseNumber(tokens[i], value))
                return fail(FunctionName(function) + QStringLiteral(" needs a number after it"));
            if (extra == 1) {
                if (value < 0 || value > 100)
                    return fail(QStringLiteral("dim amount must be 0 to 100 percent"));
                value = static_cast<int>(std::lround(value * 210.0 / 100.0));
            } else if (value < 0 || value > 255) {
                return fail(QStringLiteral("extended bytes must be 0 to 255"));
            }
            data.push_back(static_cast<uint8_t>(value));
            isFunction.push_back(true);
        }
    }
    if (data.size() > kMaxDataBytes)
        return fail(QStringLiteral("an upload holds at most 8 data bytes"));
    uint8_t mask = 0;
    for (std::size_t k = 0; k < isFunction.size(); ++k) {
        if (isFunction[k])
            mask |= static_cast<uint8_t>(1u << k);
    }
    data.insert(data.begin(), mask);
    return data;
}

QString DescribeUpload(const std::vector<uint8_t> &maskAndData)
{
    if (maskAndData.empty())
        return {};
    const uint8_t mask = maskAndData[0];
    QStringList items;
    for (std::size_t k = 1; k < maskAndData.size(); ++k) {
        const uint8_t b = maskAndData[k];
        const QString house = QString(QLatin1Char(HouseLetter(b >> 4)));
        if (k > 8 || !(mask & (1u << (k - 1)))) {
            items.append(house + QString::number(UnitNumber(b & 15)));
            continue;
        }
        const int function = b & 15;
        QString item = house + QLatin1Char(' ') + FunctionName(function);
        if ((function == kDimFunction || function == kBrightFunction) && k + 1 < maskAndData.size()) {
            item += QLatin1Char(' ') + QString::number(std::lround(maskAndData[++k] * 100.0 / 210.0)) +
                    QLatin1Char('%');
        } else if (function == kExtendedFunction && k + 2 < maskAndData.size()) {
            item += QLatin1Char(' ') + QString::number(maskAndData[k + 1]) + QLatin1Char(' ') +
                    QString::number(maskAndData[k + 2]);
            k += 2;
        }
        items.append(item);
    }
    return items.join(QLatin1String(", "));
}

} // namespace lumidor::sim
