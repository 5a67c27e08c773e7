/*
 * Turns service offers into Plan values and writes their texts for the different plan screens.
 * fromOffer() fills in defaults once, and the text methods then work from the stored fields alone.
 * The card texts are fixed English, while the tile texts look up the interface language on each
 * call through say() and withCount(). nameSaysFree() steers the free price in priceText(),
 * tilePrice() and consolePrice(). recommendedPlanIndex() compares plans by pricePerDay().
 */
#include "screens/plans/plan.h"

#include "l10n/app_localizations.h"

#include <cmath>

Plan Plan::fromOffer(const PlanOffer &offer)
{
    Plan plan;
    plan.id = offer.id;
    plan.unnamed = !offer.name.has_value();
    if (offer.name)
        plan.name = *offer.name;
    plan.description = offer.description;
    // Taken from plan.name, not the offer, so an unnamed plan gets the symbol for the default
    // name; the name must be set first.
    plan.symbol = PlanValues::symbol(plan.name);
    plan.price = offer.price;
    plan.days = offer.durationDays.value_or(30);
    // An offer without a duration is shown as 30 days but priced over 0, which makes pricePerDay()
    // return 0 and keeps a guessed period out of the recommendation.
    plan.pricedDays = offer.durationDays.value_or(0);
    plan.devices = offer.maxDevices.value_or(1);
    plan.bandwidthLimited = offer.bandwidthGb.has_value();
    plan.bandwidthGb = offer.bandwidthGb.value_or(0);
    plan.devicesLabel = offer.devicesLabel;
    plan.durationLabel = offer.durationLabel;
    return plan;
}

QString Plan::priceText() const
{
    // A plan whose name already says "Free" shows its price as the number: "Free" twice says nothing.
    if (isFree())
        return nameSaysFree() ? QStringLiteral("¥0") : QStringLiteral("Free");
    return QStringLiteral("¥") + QString::number(price, 'f', 2);
}

double Plan::pricePerDay() const
{
    return price > 0 && pricedDays > 0 ? price / pricedDays : 0;
}

QString Plan::periodLabel() const
{
    if (isFree())
        return {};
    // The ranges allow for calendar differences: 365 or 366 days is a year, 90 or 92 a quarter, 28
    // to 31 a month. Anything between falls through, so 45 gives "for 45 days". periodOf() repeats
    // these bounds, so change both together.
    if (days >= 360 && days <= 372)
        return QStringLiteral("per year");
    if (days >= 88 && days <= 94)
        return QStringLiteral("per quarter");
    if (days >= 28 && days <= 31)
        return QStringLiteral("per month");
    return QStringLiteral("for ") + QString::number(days) + QStringLiteral(" days");
}

namespace {

enum class Period { year, quarter, month, days };

// A price is "/month" only for a month: a 90-day plan is not paid monthly.
Period periodOf(int days)
{
    if (days >= 360 && days <= 372)
        return Period::year;
    if (days >= 88 && days <= 94)
        return Period::quarter;
    if (days >= 28 && days <= 31)
        return Period::month;
    return Period::days;
}

QString say(TextKey key)
{
    return AppLocalizations::of().text(key);
}

QString withCount(TextKey key, int n)
{
    // A text without "{n}" comes back unchanged, without the number.
    return say(key).replace(QStringLiteral("{n}"), QString::number(n));
}

} // namespace

QString Plan::periodSuffix() const
{
    // Unlike periodLabel(), this does not go blank for a free plan.
    switch (periodOf(days)) {
    case Period::year:
        return QStringLiteral("/year");
    case Period::quarter:
        return QStringLiteral("/quarter");
    case Period::month:
        return QStringLiteral("/month");
    case Period::days:
        break;
    }
    return QStringLiteral(" for ") + QString::number(days) + QStringLiteral(" days");
}

bool Plan::nameSaysFree() const
{
    if (!isFree())
        return false;
    const QString plain = name.trimmed();
    // Matches the whole trimmed name, so "Free" and " FREE " count but "Free trial" does not by
    // the first test. The last test follows the interface language, so the answer can change with
    // it.
    return plain.compare(QLatin1String("free"), Qt::CaseInsensitive) == 0 || plain == QString::fromUtf16(u"免费")
        || plain.compare(say("registerFree"), Qt::CaseInsensitive) == 0;
}

QString Plan::tilePrice() const
{
    if (!isFree())
        return priceText();
    return nameSaysFree() ? QStringLiteral("¥0") : say("registerFree");
}

QString Plan::tilePeriod() const
{
    switch (periodOf(days)) {
    case Period::year:
        return say("registerPerYear");
    case Period::quarter:
        return say("registerPerQuarter");
    case Period::month:
        return say("registerPerMonth");
    case Period::days:
        break;
    }
    return withCount("registerForDays", days);
}

QString Plan::tileDevices() const
{
    return devices >= 2 ? withCount("registerDevices", devices) : withCount("registerDevice", devices);
}

QString Plan::tileDays() const
{
    return withCount("registerDaysPlan", days);
}

QString Plan::consolePrice() const
{
    if (isFree())
        return nameSaysFree() ? QStringLiteral("¥0") : QString();
    // Whole prices drop their decimals: 30 gives "¥30", while 19.9 differs from its floor of 19
    // and gives "¥19.90".
    const bool whole = std::isfinite(price) && std::floor(price) == price;
    return QStringLiteral("¥") + QString::number(price, 'f', whole ? 0 : 2);
}

QString Plan::deviceLine() const
{
    return QString::number(devices) + QStringLiteral(" device") + (devices >= 2 ? QStringLiteral("s") : QString());
}

QString Plan::daysLine() const
{
    return QString::number(days) + QStringLiteral("-day plan");
}

QString Plan::bandwidthLine() const
{
    return bandwidthLimited ? QString::number(bandwidthGb) + QStringLiteral("GB bandwidth")
                            : QStringLiteral("Unlimited bandwidth");
}

QStringList Plan::lines() const
{
    QStringList all;
    if (!description.isEmpty())
        all << description;
    all << deviceLine() << bandwidthLine() << daysLine();
    return all;
}

QList<Plan> plansFromOffers(const QList<PlanOffer> &offers)
{
    QList<Plan> plans;
    plans.reserve(offers.size());
    for (const PlanOffer &offer : offers)
        plans.append(Plan::fromOffer(offer));
    return plans;
}

QList<Plan> plansFromRows(const QVariantList &rows)
{
    QList<Plan> plans;
    plans.reserve(rows.size());
    for (const QVariant &row : rows)
        plans.append(Plan::fromRow(row.toMap()));
    return plans;
}

int recommendedPlanIndex(const QList<Plan> &plans)
{
    int best = -1;
    double bestPerDay = 0;
    for (int i = 0; i < plans.size(); ++i) {
        const double perDay = plans.at(i).pricePerDay();
        // The strict comparison keeps the earlier plan on a tie. With 30 for 30 days, 81 for 90
        // and 324 for 360, the daily prices are 1, 0.9 and 0.9, so index 1 wins. Free plans and
        // those without a period have 0 and are passed over.
        if (perDay > 0 && (best < 0 || perDay < bestPerDay)) {
            best = i;
            bestPerDay = perDay;
        }
    }
    // 0 also comes back for an empty list, so check the size before using it as an index.
    return best < 0 ? 0 : best;
}
