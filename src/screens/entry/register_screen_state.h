/*
 * Declares the state behind the registration screen: the typed fields, which view is showing, the
 * plans with the selected one, and the checkout that buys it. QML writes the three text fields and
 * changes the rest through the invokable methods, whose results come back as property changes.
 * Leaving the screen is not done here but requested with goToApp or closeRequested. The plan model
 * and the checkout are members, so the pointers handed to QML are valid as long as this object
 * lives.
 */
#pragma once

#include "screens/plans/checkout_flow.h"
#include "screens/plans/plan_list_model.h"
#include "screens/screen_guard.h"

#include <QVariantList>
#include <QVariantMap>
#include <QCoroTask>

// The registration flow: details (name, e-mail, password), then either the plans page or the
// confirm-your-e-mail view, then into the app with the whole stack replaced.
class RegisterScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged FINAL)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged FINAL)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged FINAL)
    Q_PROPERTY(int step READ step NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool registering READ registering NOTIFY registeringChanged FINAL)
    Q_PROPERTY(bool confirmation READ confirmation NOTIFY confirmationChanged FINAL)
    Q_PROPERTY(QString confirmationAddress READ confirmationAddress NOTIFY confirmationChanged FINAL)
    Q_PROPERTY(bool resending READ resending NOTIFY resendingChanged FINAL)
    // One row per plan, drawn by PlanTile, with its recommended mark.
    Q_PROPERTY(PlanListModel *tiles READ tiles CONSTANT FINAL)
    Q_PROPERTY(int recommendedIndex READ recommendedIndex NOTIFY plansChanged FINAL)
    Q_PROPERTY(bool plansLoading READ plansLoading NOTIFY plansLoadingChanged FINAL)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged FINAL)
    Q_PROPERTY(QString selectedPlanId READ selectedPlanId NOTIFY selectionChanged FINAL)
    Q_PROPERTY(bool finishing READ finishing NOTIFY finishingChanged FINAL)
    Q_PROPERTY(CheckoutFlow *checkout READ checkout CONSTANT FINAL)
    Q_DISABLE_COPY_MOVE(RegisterScreenState)

public:
    explicit RegisterScreenState(QObject *parent = nullptr);

    [[nodiscard]] QString name() const { return _name; }
    void setName(const QString &name);
    [[nodiscard]] QString email() const { return _email; }
    void setEmail(const QString &email);
    [[nodiscard]] QString password() const { return _password; }
    void setPassword(const QString &password);

    // 0 is the details page, 1 the plans page. The confirmation view is not a step: it has its own
    // flag, and step stays 0 while it shows after a first registration.
    [[nodiscard]] int step() const { return _step; }
    [[nodiscard]] bool registering() const { return _registering; }
    // Turned on when registration needs a confirmed address; nothing in this class turns it off
    // again.
    [[nodiscard]] bool confirmation() const { return _confirmation; }
    [[nodiscard]] QString confirmationAddress() const { return _confirmationAddress; }
    [[nodiscard]] bool resending() const { return _resending; }
    [[nodiscard]] const QList<Plan> &plans() const { return _tiles.plans(); }
    [[nodiscard]] PlanListModel *tiles() { return &_tiles; }
    [[nodiscard]] int recommendedIndex() const { return _tiles.recommendedIndex(); }
    [[nodiscard]] bool plansLoading() const { return _plansLoading; }
    [[nodiscard]] bool hasSelection() const { return _hasSelection; }
    [[nodiscard]] QString selectedPlanId() const { return _selectedPlanId; }
    // True while the checkout runs; finish and skip are both ignored then, so the user cannot
    // enter the app in the middle of a payment.
    [[nodiscard]] bool finishing() const { return _checkout.busy(); }
    [[nodiscard]] CheckoutFlow *checkout() { return &_checkout; }

    // Buttons and links; each starts its flow without waiting.
    Q_INVOKABLE void submitDetails();
    Q_INVOKABLE void back();
    // Runs after a registration that signed in, and again as the retry when no plans came.
    Q_INVOKABLE void fetchPlans();
    // The id is not compared with the tiles here; finishFlow looks it up, and an unknown one means
    // nothing is bought.
    Q_INVOKABLE void selectPlan(const QString &id);
    Q_INVOKABLE void finish();
    // Enters the app without a purchase, whatever is selected.
    Q_INVOKABLE void skip();
    Q_INVOKABLE void resend();
    Q_INVOKABLE void goToSignIn();

    // Returns without a request when a field is missing or the password is too short; the fields
    // keep their text so the user can correct them.
    QCoro::Task<void> registerFlow();
    QCoro::Task<void> fetchPlansFlow();
    QCoro::Task<void> finishFlow();
    QCoro::Task<void> resendFlow();
    // What a plans read brought: the tiles and the recommended plan selected.
    void showPlans(const PlansResult &result);

Q_SIGNALS:
    void nameChanged();
    void emailChanged();
    void passwordChanged();
    void stepChanged();
    void registeringChanged();
    void confirmationChanged();
    void resendingChanged();
    void plansChanged();
    void plansLoadingChanged();
    void selectionChanged();
    void finishingChanged();
    // Into the app: the connect screen replaces the whole stack.
    void goToApp();
    // Back to the sign-in screen.
    void closeRequested();

private:
    void setStep(int step);
    // `flag` has to be the member behind the property that `changed` announces; a mismatched pair
    // would leave QML showing an old value.
    void setFlag(bool &flag, bool value, void (RegisterScreenState::*changed)());
    // `id` is ignored when `has` is false.
    void setSelection(bool has, const QString &id);

    QString _name;
    QString _email;
    QString _password;
    int _step = 0;
    bool _registering = false;
    bool _confirmation = false;
    // Empty until registration asks for a confirmation; resendFlow relies on it being set.
    QString _confirmationAddress;
    bool _resending = false;
    PlanListModel _tiles;
    // True from the start, so the plans page shows loading rather than an empty offer before the
    // first read is in.
    bool _plansLoading = true;
    bool _hasSelection = false;
    // Holds an id rather than a row, so it does not depend on a plan's position when the tiles are
    // read again.
    QString _selectedPlanId;
    CheckoutFlow _checkout;
};
