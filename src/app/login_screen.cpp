/*
 * Builds the sign-in form and runs the attempt behind it. A typed code goes through submit() and a
 * kept client through resume(), and both meet in the signIn() coroutine. There the session's
 * workspace is created, its bootstrap is started, the hidden screen is built meanwhile, and both
 * are handed to the enter hook. m_busy and m_error are the shared state, and refresh() copies them
 * to the widgets. The screen may be destroyed while signIn() waits, so the coroutine checks a
 * guarded pointer after its waits before it touches a member.
 */
#include "app/login_screen.h"

#include "api/api.h"
#include "api/json_read.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/workspace.h"
#include "widgets/spinner.h"
#include "api/sso_code.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace murel {

namespace {
// The text width inside the card follows from these two: 400 - 2 * 24 = 352 pixels. The layout and
// the error label's height in refresh() both depend on them.
constexpr int columnWidth = 400;
constexpr int cardPadding = 24;
const QColor dangerRed = QColor::fromRgba(0xFFE01E5A);
const QColor confirmGreen = QColor::fromRgba(0xFF007A5A);
} // namespace

// Picks the text by the exception's dynamic type, so it has to be caught by reference, as signIn()
// does. The build-option advice at the end is reached only by a TransportError.
QString explainSignInFailure(const std::exception &failure, const QString &baseUrl)
{
    if (const auto *api = dynamic_cast<const ApiError *>(&failure)) {
        switch (api->status()) {
        case 401:
            return QStringLiteral("Invalid or expired code \u2014 try Sign in again.");
        case 403:
            return QStringLiteral("That address is not on the workspace allowlist.");
        case 404:
            return QStringLiteral("Signed in, but %1 does not have the MUREL API (it 404s /talvo/*). "
                                  "That server is running an older build than this client.")
                .arg(baseUrl);
        // An ApiError with status 500, for example, reads "Sign-in failed (500 CODE).", with the
        // error's own code in the second place.
        default:
            return QStringLiteral("Sign-in failed (%1 %2).").arg(api->status()).arg(api->code());
        }
    }
    // The server answered, but with more than this client reads or with something it does not understand:
    // it was reached, so the text says what went wrong instead of sending the person to the build options.
    if (dynamic_cast<const AnswerTooLargeError *>(&failure))
        return QStringLiteral("%1 answered, but its answer was too large for this client to read.").arg(baseUrl);
    // The two-argument arg() fills both places in one pass, so a percent sequence inside the
    // address or the message is not taken for a placeholder.
    if (const auto *malformed = dynamic_cast<const DecodeError *>(&failure))
        return QStringLiteral("%1 answered, but not in a form this client understands (%2).").arg(baseUrl, malformed->message());
    if (!dynamic_cast<const TransportError *>(&failure))
        return QStringLiteral("Sign-in failed (%1).").arg(QString::fromUtf8(failure.what()));
    return QStringLiteral("Could not reach %1.\nSet the server with the CMake option TALVO_BASE_URL, "
                          "for example -DTALVO_BASE_URL=http://127.0.0.1:8001")
        .arg(baseUrl);
}

// Shown by signIn() when a resumed token is refused, and by TalvoApp when a running session is
// refused later, so the wording has to fit both cases.
QString signedOutNotice()
{
    return QStringLiteral("You've been signed out. Sign in again to continue.");
}

QString keyringMissingNotice()
{
    return QStringLiteral("No keyring answered on this system, so MUREL can't keep you signed in: you'll sign in "
                          "again next time.");
}

LoginScreen::LoginScreen(Hooks hooks, QWidget *parent) : QWidget(parent), m_hooks(std::move(hooks))
{
    // Settled before anything reads it: the sign-in page address, new clients and the failure
    // texts all use m_hooks.baseUrl.
    if (m_hooks.baseUrl.isEmpty())
        m_hooks.baseUrl = QString::fromLatin1(TalvoApi::defaultBaseUrl());
    // The object names here and below are the selectors of the style sheet in applyTheme();
    // renaming one means changing it there too.
    setObjectName(QStringLiteral("login-screen"));

    m_wordmark = plainLabel(QStringLiteral("MUREL"));
    m_wordmark->setObjectName(QStringLiteral("murel-wordmark"));
    m_wordmark->setAlignment(Qt::AlignCenter);
    QFont wordmarkFont(QStringLiteral("Lato"));
    wordmarkFont.setPixelSize(40);
    wordmarkFont.setWeight(QFont::Black);
    wordmarkFont.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    m_wordmark->setFont(wordmarkFont);

    auto *title = plainLabel(QStringLiteral("Sign in to %1").arg(m_hooks.identity.name));
    title->setObjectName(QStringLiteral("login-title"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);

    m_notice = plainLabel();
    m_notice->setObjectName(QStringLiteral("login-notice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->hide();

    m_card = new QWidget;
    m_card->setObjectName(QStringLiteral("login-card"));
    // A plain QWidget does not paint a style sheet background without this attribute, and the
    // card's white would be missing.
    m_card->setAttribute(Qt::WA_StyledBackground);

    m_google = new QPushButton(QStringLiteral("Sign in with Google (Pellam)"));
    m_google->setObjectName(QStringLiteral("sso-google-button"));
    m_google->setMinimumHeight(40);
    connect(m_google, &QPushButton::clicked, this, &LoginScreen::openSignInPage);

    auto *help = plainLabel(
        QStringLiteral("Your browser will open. Sign in with your Pellam Google account, then enter the code shown."));
    help->setWordWrap(true);
    help->setObjectName(QStringLiteral("login-help"));
    m_help = help;

    auto *codeLabel = plainLabel(QStringLiteral("One-time code"));
    codeLabel->setObjectName(QStringLiteral("login-code-label"));

    m_code = new QLineEdit;
    m_code->setObjectName(QStringLiteral("sso-code-field"));
    m_code->setMaxLength(8);
    // A hint, not something that could be taken for a code to type.
    m_code->setPlaceholderText(QStringLiteral("Code from your browser"));
    m_code->setMinimumHeight(36);
    codeLabel->setBuddy(m_code);
    // Capitalised as typed, keeping the cursor where it was.
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString upper = text.toUpper();
        // setText() emits textChanged but not textEdited, so this handler does not call itself. It
        // also moves the cursor to the end, hence the saved position: a "c" typed into "AB|D"
        // gives "ABCD" with the cursor still at 3.
        if (upper != text) {
            const int cursor = m_code->cursorPosition();
            m_code->setText(upper);
            m_code->setCursorPosition(cursor);
        }
    });
    connect(m_code, &QLineEdit::returnPressed, this, &LoginScreen::submit);

    m_continue = new QPushButton(QStringLiteral("Continue"));
    m_continue->setObjectName(QStringLiteral("sso-continue-button"));
    // The minimum width keeps the button from collapsing when refresh() removes its text to make
    // room for the spinner.
    m_continue->setMinimumSize(96, 36);
    connect(m_continue, &QPushButton::clicked, this, &LoginScreen::submit);
    m_spinner = new Spinner(16, m_continue);
    m_spinner->setSpinning(false);
    auto *spinnerLayout = new QHBoxLayout(m_continue);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);

    m_errorLabel = plainLabel();
    m_errorLabel->setObjectName(QStringLiteral("login-error"));
    m_errorLabel->setWordWrap(true);
    // Failure texts can hold an address or a build option, which can then be selected and copied.
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorLabel->hide();

    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(8);
    codeRow->addWidget(m_code, 1);
    codeRow->addWidget(m_continue);

    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    cardLayout->setSpacing(12);
    cardLayout->addWidget(m_google);
    // The hint belongs to the button but must not touch it.
    cardLayout->addSpacing(6);
    cardLayout->addWidget(help);
    cardLayout->addSpacing(8);
    cardLayout->addWidget(codeLabel);
    cardLayout->addLayout(codeRow);
    cardLayout->addWidget(m_errorLabel);

    auto *column = new QWidget;
    column->setFixedWidth(columnWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(16);
    columnLayout->addWidget(m_wordmark);
    columnLayout->addWidget(title);
    columnLayout->addWidget(m_notice);
    columnLayout->addSpacing(8);
    columnLayout->addWidget(m_card);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    setAttribute(Qt::WA_StyledBackground);
    // The signal reports later changes only, so the current theme is applied by hand right after.
    // signIn() switches themes itself, which can restyle this screen while it is still busy.
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &LoginScreen::applyTheme);
    applyTheme();
    refresh();
}

LoginScreen::~LoginScreen() = default;

// Puts the cursor in the code field each time the screen is shown. The zero timer delays that
// until the show event has been handled, and it is dropped if the field is deleted first.
void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, m_code, [code = QPointer<QLineEdit>(m_code)] {
        if (code)
            code->setFocus(Qt::OtherFocusReason);
    });
}

// Only the page background, the text outside the card and the field's focus border follow the
// theme. The card's own colours are fixed, so it stays light in a dark mode as well.
void LoginScreen::applyTheme()
{
    const MurelTheme &t = appWorkspaceTheme().theme();
    setStyleSheet(
        QStringLiteral(
            "#login-screen { background: %1; }"
            "#murel-wordmark, #login-title, #login-notice { color: %2; }"
            "#login-card { background: #FFFFFF; border-radius: 8px; }"
            "#login-card QLabel { color: #1D1C1D; }"
            "#login-help { color: #616061; }"
            "#login-card #login-error { color: %3; }" // over the card's dark text
            "#sso-code-field { background: #FFFFFF; color: #1D1C1D; border: 1px solid #BBBABB; border-radius: 4px;"
            " padding: 0 8px; font-size: 16px; letter-spacing: 2px; }"
            "#sso-code-field:focus { border-color: %4; }"
            "QPushButton#sso-google-button { background: #FFFFFF; color: #1D1C1D; border: 1px solid #BBBABB;"
            " border-radius: 4px; font-weight: bold; }"
            "QPushButton#sso-google-button:hover { background: #F8F8F8; }"
            "QPushButton#sso-continue-button { background: %5; color: #FFFFFF; border: none; border-radius: 4px;"
            " font-weight: bold; padding: 0 16px; }"
            "QPushButton:disabled { opacity: 0.6; }"
            "QPushButton#sso-continue-button:disabled { background: %6; }")
            .arg(t.sidebarBackground.name(), t.sidebarTextUnread.name(), dangerRed.name(), t.accent.name(),
                 confirmGreen.name(), confirmGreen.lighter(140).name()));
}

// Copies m_busy and m_error to the widgets. Nothing watches these two fields, so code that changes
// either has to call this afterwards or the screen keeps showing the old state.
void LoginScreen::refresh()
{
    m_google->setEnabled(!m_busy);
    m_continue->setEnabled(!m_busy);
    m_continue->setText(m_busy ? QString() : QStringLiteral("Continue"));
    m_spinner->setSpinning(m_busy);
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    // The centred column is sized from its hint, which does not know the wrapped height of a long
    // failure text; give the label the height its text needs at the card's width, so the card grows
    // and every line shows.
    m_errorLabel->setMinimumHeight(m_error.isEmpty() ? 0 : m_errorLabel->heightForWidth(columnWidth - 2 * cardPadding));
}

QString LoginScreen::signInPageUrl() const
{
    return m_hooks.baseUrl + QStringLiteral("/desktop-auth");
}

void LoginScreen::openSignInPage()
{
    const QString url = signInPageUrl();
    // A missing hook counts as a browser that could not be opened, so the error text below appears
    // then too.
    const bool opened = m_hooks.openUrl && m_hooks.openUrl(url);
    // A browser that was asked may still not show up: the address is there to open by hand.
    m_help->setText(
        QStringLiteral("If no browser window opened, visit %1 yourself, sign in there, then enter the code shown.").arg(url));
    m_help->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (!opened) {
        m_error = QStringLiteral("Could not open a browser. Visit %1 yourself, then enter the code.").arg(url);
        refresh();
    }
}

void LoginScreen::submit()
{
    // The normalized code is what gets checked and sent, not the raw text of the field.
    const QString code = normalizeSsoCode(m_code->text());
    if (!isValidSsoCode(code)) {
        m_error = QStringLiteral("Enter the 8-character code shown in your browser.");
        refresh();
        return;
    }
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without it. The code is passed by value, so it lives in the coroutine's own frame.
    signIn(code);
}

// The notice is kept apart from m_error: refresh() does not touch it, and a new attempt does not
// clear it.
void LoginScreen::setNotice(const QString &text)
{
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

QString LoginScreen::notice() const
{
    return m_notice->text();
}

// The client must already hold the restored session, and must not be null: signIn() takes a null
// client for a sign-in by code and would exchange the empty string.
void LoginScreen::resume(std::unique_ptr<TalvoApi> api)
{
    signIn(QString(), std::move(api));
}

// Failures end here as text or as a refusal and do not leave the coroutine as exceptions of the
// exchange or bootstrap. Until enter() is called, the client, the model and the prepared screen
// belong to this frame, so an early return disposes of them.
QCoro::Task<> LoginScreen::signIn(QString code, std::unique_ptr<TalvoApi> kept)
{
    QPointer<LoginScreen> self(this);
    m_busy = true;
    m_error.clear();
    refresh();

    // Each attempt starts from a fresh client; a failed attempt's client is dropped with it.
    const bool resuming = kept != nullptr;
    std::unique_ptr<TalvoApi> api = std::move(kept);
    if (!api)
        api = std::make_unique<TalvoApi>(m_hooks.baseUrl);
    // A copy, because the handler below may run after the screen and its hooks are gone.
    const QString baseUrl = m_hooks.baseUrl;
    // Read now, since the client moves into the workspace later, while the refusal hook still
    // needs to know whose token to forget.
    const QString keptUser = resuming ? api->userId().value_or(QString()) : QString();
    bool refused = false;
    std::unique_ptr<Workspace> workspace;
    // The prepared workspace reads the model: declared after it, it is deleted first. Its owner may delete
    // it as well (it is parented to the window), hence the guarded pointer.
    struct Prepared {
        QPointer<QWidget> widget;
        // If the window has already deleted the widget, the pointer is null and the delete does
        // nothing.
        ~Prepared() { delete widget.data(); }
    } prepared;
    QString failure;
    try {
        if (!resuming)
            co_await api->ssoExchange(code);
        if (!self)
            co_return; // the screen went away: the result is dropped
        // The user id is read after the exchange and before the client is moved away. Switching
        // the theme ahead of prepare() lets the workspace screen be built under this user's theme.
        const ThemeKey key{api->userId().value_or(QString()), m_hooks.identity.id};
        appWorkspaceTheme().switchTo(key);
        workspace = std::make_unique<Workspace>(std::move(api), m_hooks.identity);
        // The bootstrap's first request goes out at once; the workspace is built while it is answered.
        QCoro::Task<> loading = workspace->state().bootstrap();
        if (m_hooks.prepare)
            prepared.widget = m_hooks.prepare(workspace->state());
        // A failed bootstrap is rethrown here, after the screen was prepared; the handler turns it
        // into text and the prepared screen is deleted on return.
        co_await std::move(loading);
    } catch (const std::exception &e) {
        const auto *api = dynamic_cast<const ApiError *>(&e);
        // Only a kept token can be refused. The same 401 after a typed code is an ordinary failure
        // and reads "Invalid or expired code".
        refused = resuming && api && api->status() == 401;
        failure = refused ? QString() : explainSignInFailure(e, baseUrl);
    }
    // The handler above used locals only; from here on members are touched, so the screen must
    // still exist.
    if (!self)
        co_return;
    if (refused) {
        // TalvoApp's hook deletes the user's cache file, the session record and the stored token,
        // so the next start does not try them again.
        if (m_refused)
            m_refused(keptUser);
        m_busy = false;
        setNotice(signedOutNotice());
        refresh();
        co_return;
    }
    if (!failure.isEmpty()) {
        m_error = failure;
        m_busy = false;
        refresh();
        co_return;
    }
    // Busy stays set until the root replaces this screen.
    if (m_hooks.enter)
        m_hooks.enter(std::move(workspace), std::exchange(prepared.widget, nullptr).data());
}

} // namespace murel
