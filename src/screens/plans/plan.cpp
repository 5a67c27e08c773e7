/*
 * Turns backend rows into plan values and derives the card texts and the recommendation from them.
 * Defaults are settled while a row is read, so the text methods work from plain fields and never
 * look at the row again. Two day counts are kept: one to display and one to divide the price by.
 */
#include "screens/plans/plan.h"

#include "backend/row_values.h"
#include "services/plan_values.h"

Plan Plan::fromRow(const QVariantMap &row)
{
    Plan plan;
    plan.id = RowValues::text(row.value(QStringLiteral("id")));
    // Assigned only when present, so a row without a name keeps the default "Plan".
    const QVariant name = row.value(QStringLiteral("name"));
    if (!RowValues::isAbsent(name))
        plan.name = RowValues::text(name);
    plan.description = RowValues::text(row.value(QStringLiteral("description")));
    // Derived from the name, so it must follow the assignment above.
    plan.symbol = PlanValues::symbol(plan.name);
    plan.price = PlanValues::price(row.value(QStringLiteral("price")));
    // An unreadable period is shown as 30 days but priced as 0, so a guessed length never makes a
    // plan look cheapest.
    const std::optional<int> days = PlanValues::count(row.value(QStringLiteral("duration_days")));
    plan.days = days.value_or(30);
    plan.pricedDays = days.value_or(0);
    plan.devices = PlanValues::count(row.value(QStringLiteral("max_devices"))).value_or(1);
    const QVariant bandwidth = row.value(QStringLiteral("bandwidth_gb"));
    // Presence alone decides whether there is a limit; the number is read separately.
    plan.bandwidthLimited = !RowValues::isAbsent(bandwidth);
    plan.bandwidthGb = PlanValues::count(bandwidth).value_or(0);
    return plan;
}

QString Plan::priceText() const
{
    return isFree() ? QStringLiteral("Free") : QStringLiteral("¥") + QString::number(price, 'f', 2);
}

double Plan::pricePerDay() const
{
    return price > 0 && pricedDays > 0 ? price / pricedDays : 0;
}

QString Plan::periodLabel() const
{
    if (isFree())
        return {};
    // Ranges allow for calendar lengths: 365 and 366 are both a year, while 45 falls between the
    // ranges and reads "for 45 days".
    if (days >= 360 && days <= 372)
        return QStringLiteral("per year");
    if (days >= 88 && days <= 94)
        return QStringLiteral("per quarter");
    if (days >= 28 && days <= 31)
        return QStringLiteral("per month");
    return QStringLiteral("for ") + QString::number(days) + QStringLiteral(" days");
}

QString Plan::periodSuffix() const
{
    if (days >= 365)
        return QStringLiteral("/year");
    if (days >= 28)
        return QStringLiteral("/month");
    return QStringLiteral(" for ") + QString::number(days) + QStringLiteral(" days");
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
        // A per-day price of 0 means unpriced and is skipped. With 30 for 30 days (1.00) and 292
        // for 365 days (0.80), the second wins; the strict comparison keeps the earlier plan on a
        // tie.
        if (perDay > 0 && (best < 0 || perDay < bestPerDay)) {
            best = i;
            bestPerDay = perDay;
        }
    }
    return best < 0 ? 0 : best;
}
