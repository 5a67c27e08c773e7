# The QML module, by area. Adding a file: list it here (singletons also below).
set(TVX_QML_FILES
  qml/app/AppShell.qml
  qml/app/AppStack.qml
  qml/app/Main.qml
  qml/app/MessageBar.qml
  qml/app/Nav.qml
  qml/app/ScreenRef.qml
  qml/app/Screens.qml
  qml/app/TrayIcon.qml
  qml/theme/Theme.qml
  qml/controls/BrandButton.qml
  qml/controls/Icon.qml
  qml/controls/IconButton.qml
  qml/controls/InputField.qml
  qml/controls/LanguageToggle.qml
  qml/controls/PasswordField.qml
  qml/controls/ShimmerBox.qml
  qml/controls/Spinner.qml
  qml/controls/SpinnerIcon.qml
  qml/controls/TextLink.qml
  qml/components/Backdrop.qml
  qml/components/ConfirmDialog.qml
  qml/components/EmptyState.qml
  qml/components/FormPage.qml
  qml/components/LogoTile.qml
  qml/components/ScreenHeader.qml
  qml/components/ServiceNotice.qml
  qml/components/StepProgressBar.qml
  qml/components/TintedCard.qml
  qml/components/TileGlow.qml
  qml/entry/LoginScreen.qml
  qml/entry/PlanTile.qml
  qml/entry/RegisterConfirmView.qml
  qml/entry/RegisterDetailsPage.qml
  qml/entry/RegisterPlansPage.qml
  qml/entry/RegisterScreen.qml
  qml/entry/SplashFace.qml
  qml/entry/SplashScreen.qml
  qml/entry/WelcomeScreen.qml
  qml/connect/ConnectButton.qml
  qml/connect/ConnectDrawer.qml
  qml/connect/ConnectScreen.qml
  qml/connect/DashedCircle.qml
  qml/connect/PulseRings.qml
  qml/connect/ExpiryBanner.qml
  qml/connect/FeatureTile.qml
  qml/connect/ServerSelector.qml
  qml/connect/ServerSheet.qml
  qml/connect/ServiceBanner.qml
  qml/connect/StatCard.qml
  qml/connect/StatusLabel.qml
  qml/connect/UpdateCard.qml
  qml/plans/PlanCard.qml
  qml/plans/ProxyLinkBox.qml
  qml/plans/ProxyStep.qml
  qml/plans/ProxySubscriptionScreen.qml
  qml/plans/SubscribeScreen.qml
  qml/plans/SubscriptionBanner.qml
  qml/console/ConsoleTheme.qml
  qml/console/ConsoleCard.qml
  qml/console/ConsoleEmpty.qml
  qml/console/ConsoleLoading.qml
  qml/console/ConsolePill.qml
  qml/console/ConsoleButton.qml
  qml/console/ConsoleField.qml
  qml/console/ConsoleNotice.qml
  qml/console/ConsoleMessage.qml
)
# The console's shell and sections list their own files.
foreach(_part shell overview devices plans orders account)
  include(${CMAKE_CURRENT_LIST_DIR}/console/${_part}.cmake)
endforeach()
set(TVX_QML_SINGLETONS qml/app/Nav.qml qml/theme/Theme.qml qml/console/ConsoleTheme.qml)
set(TVX_QML_ASSETS
  qml/assets/spinner_arc.png
  qml/assets/splash_glow.png
  qml/assets/tray-connected-dark.png
  qml/assets/tray-connected-light.png
  qml/assets/tray-connecting-dark.png
  qml/assets/tray-connecting-light.png
  qml/assets/tray-disconnected-dark.png
  qml/assets/tray-disconnected-light.png
)

# Not linted: Debian's Qt5Compat.GraphicalEffects ships without the private types file its qmldir
# names, so qmllint cannot read that module. The file is one effect with three plain values.
set(TVX_QML_UNLINTED qml/components/TileGlow.qml)
