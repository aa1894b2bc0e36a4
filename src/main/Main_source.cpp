#include "main/Main_source.h"

#include "carto/util_carto.h"
#include "import/child_ouvrecouche.h"
#include "import/child_ouvrefic.h"
#include "import/LoadingLook.h"
#include "main/GisCommands.h"
#include "main/HierarchyDock.h"
#include "main/StudyExport.h"
#include "main/mdimap.h"
#include "model/util_vorla.h"
#include "platform/Errors.h"
#include "platform/NumberText.h"
#include "platform/RuleGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

const QString ModelOutOfDate = QStringLiteral("Actualiser ?");
const QString ModelUpToDate = QStringLiteral("OK");
const char* const LevelsInPicker = "HIERARCHIE";
constexpr int PanelWidth = 169;
constexpr int PanelHeight = 523;
constexpr int PanelMargin = 8;  // below its lowest control
// The interaction function's parameters at start: distances in map units.
constexpr double DefaultSpan = 1000.0;
constexpr double DefaultBeta = 2.0;
constexpr int MassSymbolPixels = 30;
constexpr int LevelSymbolPixels = 20;
constexpr int LargestSymbolPixels = 50;
constexpr int SmallestAreaPixels = 2;
constexpr int LargestAreaPixels = 16;

// The window's faces are given in pixels (8 points at 96 dpi is 11 pixels),
// since every control of the panel sits at a fixed pixel position. Where
// "MS Sans Serif" is not installed, Liberation Sans has the nearest widths.
QFont PanelFont(bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(bold ? 13 : 11);
    font.setBold(bold);
    return font;
}

std::string TextOf(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

/** What parse returns, or nothing for a text it does not convert: refused as a value out of range is. */
template <typename Parse>
auto ValueOrNothing(Parse parse) -> std::optional<decltype(parse())>
{
    try {
        return parse();
    } catch (const UserError&) {
        return std::nullopt;
    }
}

/** The potential's breaks typed with semicolons between them: nothing unless numbers that rise, at least one. */
std::optional<std::vector<double>> BreaksOf(const std::string& text)
{
    std::vector<double> breaks;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.find_first_not_of(' ') == std::string::npos)
            continue;  // "1; 2;" has two breaks
        const std::optional<double> value = ValueOrNothing([&] { return StrToFloat(piece); });
        if (!value || (!breaks.empty() && *value <= breaks.back()))
            return std::nullopt;
        breaks.push_back(*value);
    }
    if (breaks.empty())
        return std::nullopt;
    return breaks;
}

std::string BreaksText(const std::vector<double>& breaks)
{
    std::string text;
    for (const double b : breaks)
        text += (text.empty() ? "" : "; ") + FloatToStr(b);
    return text;
}

/** The study table column of a picker's chosen item. */
int ChosenColumn(const QComboBox* picker)
{
    return picker->currentIndex() + 1;
}

bool HasChosenItem(const QComboBox* picker)
{
    return picker->currentIndex() >= 0;
}

/**
 * Reads a numeric column of the study table into a per-unit array, tracking
 * its maximum and, when asked, its minimum in place: a text that does not
 * convert stops the scan with the units before it read.
 */
void ScanColumn(int column, UnitArray<double>& target, double& maximum, double* minimum)
{
    Study& study = TheStudy();
    if (study.UnitCount < 1)
        return;
    const double first = StrToFloat(study.Data.Cell(column, 1));
    target[1] = first;
    maximum = first;
    if (minimum)
        *minimum = first;
    for (int unit = 2; unit <= study.UnitCount; ++unit) {
        const double value = StrToFloat(study.Data.Cell(column, unit));
        target[unit] = value;
        if (value > maximum)
            maximum = value;
        if (minimum && value < *minimum)
            *minimum = value;
    }
}

/** Reads the chosen P column into Mass, tracking Pmax. */
void ReadMasses(const QComboBox* picker)
{
    ScanColumn(ChosenColumn(picker), TheStudy().Mass, TheMapFrame().Pmax, nullptr);
    TheStudy().MassChosen = true;
}

template <typename Widget>
Widget* Place(Widget* widget, const char* name, QRect geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QComboBox* NewPicker(QWidget* panel, const char* name, int top)
{
    auto* picker = Place(new QComboBox(panel), name, QRect(48, top, 105, 21));
    picker->setEditable(true);
    picker->setInsertPolicy(QComboBox::NoInsert);
    // Qt would choose the item that the typed text names (after completing it
    // inline, ignoring case) on Enter and when the picker loses focus; the
    // rules act on the chosen item alone, which only the list chooses.
    picker->setCompleter(nullptr);
    QObject::disconnect(picker->lineEdit(), &QLineEdit::returnPressed, picker, nullptr);
    QObject::disconnect(picker->lineEdit(), &QLineEdit::editingFinished, picker, nullptr);
    picker->setEditText(QStringLiteral("???"));
    picker->hide();  // until a table is confirmed
    return picker;
}

QLineEdit* NewEdit(QWidget* panel, const char* name, const QString& text, QRect geometry)
{
    return Place(new QLineEdit(text, panel), name, geometry);
}

QCheckBox* NewBox(QWidget* panel, const char* name, const QString& caption, QRect geometry,
                  bool checked = false)
{
    auto* box = Place(new QCheckBox(caption, panel), name, geometry);
    // The design widths fit Windows' narrower box and face: grow to show the whole caption.
    box->resize(std::max(geometry.width(), box->sizeHint().width()), geometry.height());
    box->setChecked(checked);
    return box;
}

QPushButton* NewButton(QWidget* panel, const char* name, const QString& caption, QRect geometry)
{
    return Place(new QPushButton(caption, panel), name, geometry);
}

void NewLabel(QWidget* panel, const char* name, const QString& caption, QPoint position,
              bool bold = false)
{
    auto* label = new QLabel(caption, panel);
    label->setObjectName(QString::fromLatin1(name));
    if (bold)
        label->setFont(PanelFont(true));
    label->adjustSize();
    label->move(position);
    label->lower();  // labels lie under the controls, as the "=" under EditPmax
}

/**
 * Moves a child window back inside the area as far as its size allows: the
 * area placed a map window at its design size, and its picture may have
 * grown it past the area's edges.
 */
void KeepInside(QWidget* child, const QRect& area)
{
    QRect frame = child->geometry();
    frame.moveRight(std::min(frame.right(), area.right()));
    frame.moveBottom(std::min(frame.bottom(), area.bottom()));
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
    child->move(frame.topLeft());
}

}  // namespace

TMain::TMain(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Gravicarte"));
    setFont(PanelFont(false));
    mdiArea = new QMdiArea(this);
    mdiArea->setBackground(QColor(128, 128, 128));
    setCentralWidget(mdiArea);
    CreatePanel();
    FitPanelToControls();
    DockHierarchie = new HierarchyDock(mdiArea, {EditReilly, EditReilly2, ModifModele}, this);
    addDockWidget(Qt::RightDockWidgetArea, DockHierarchie);
    CreateMenu();
    PlaceOnScreen();
    ConnectRules();
    Run([this] { FormCreate(); });
}

void TMain::CreatePanel()
{
    Panel1 = new QFrame;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setFixedWidth(PanelWidth);

    // A dock without title bar or features keeps the panel beside the MDI
    // area, where no child window can cover it. In a window shorter than the
    // panel's controls the panel scrolls, every control at its place; the
    // scroll bar, when it shows, widens the dock rather than covering them.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("Panel1Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(Panel1);
    scroll->setFixedWidth(PanelWidth);
    QScrollBar* bar = scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, scroll, [scroll, bar](int, int maximum) {
        scroll->setFixedWidth(PanelWidth + (maximum > 0 ? bar->sizeHint().width() : 0));
    });
    auto* dock = new QDockWidget(this);
    dock->setObjectName(QStringLiteral("Panel1Dock"));
    dock->setTitleBarWidget(new QWidget(dock));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setWidget(scroll);
    addDockWidget(Qt::LeftDockWidgetArea, dock);

    QWidget* panel = Panel1;
    Selectcode = NewPicker(panel, "Selectcode", 24);
    SelectX = NewPicker(panel, "SelectX", 48);
    SelectY = NewPicker(panel, "SelectY", 72);
    SelectP = NewPicker(panel, "SelectP", 96);
    const QString unset = QStringLiteral("???");
    EditXmin = NewEdit(panel, "EditXmin", unset, QRect(40, 144, 41, 21));
    EditYmin = NewEdit(panel, "EditYmin", unset, QRect(120, 144, 41, 21));
    EditXmax = NewEdit(panel, "EditXmax", unset, QRect(40, 168, 41, 21));
    EditYmax = NewEdit(panel, "EditYmax", unset, QRect(120, 168, 41, 21));
    EditPmax = NewEdit(panel, "EditPmax", unset, QRect(24, 192, 57, 21));
    EditPmaxs = NewEdit(panel, "EditPmaxs", unset, QRect(104, 192, 25, 21));
    EditReilly = NewEdit(panel, "EditReilly", QStringLiteral("EditReilly"), QRect(104, 416, 57, 21));
    ModifCarto = NewButton(panel, "ModifCarto", QStringLiteral("Modifier ?"), QRect(48, 240, 75, 25));
    EditReilly2 = NewEdit(panel, "EditReilly2", QStringLiteral("EditReilly"), QRect(104, 440, 57, 21));
    ModifModele = NewButton(panel, "ModifModele", QStringLiteral("Non défini"), QRect(48, 488, 75, 25));
    Cart_Codes = NewBox(panel, "Cart_Codes", QStringLiteral("Code des unités"), QRect(8, 288, 97, 17));
    Cart_Centres = NewBox(panel, "Cart_Centres", QStringLiteral("Taille des centres"),
                          QRect(8, 304, 113, 17), true);
    Cart_Liens = NewBox(panel, "Cart_Liens", QStringLiteral("Liens hiérarchiques"),
                        QRect(8, 336, 129, 17));
    Cart_aires1 = NewBox(panel, "Cart_aires1", QStringLiteral("Aires d'influence (Reilly)"),
                         QRect(8, 352, 145, 17));
    Cart_niv = NewBox(panel, "Cart_niv", QStringLiteral("Niveau des centres"), QRect(8, 320, 113, 17));
    EditPix = NewEdit(panel, "EditPix", QStringLiteral("8"), QRect(104, 216, 25, 21));
    Cart_aires2 = NewBox(panel, "Cart_aires2", QStringLiteral("Aires d'influence (Huff)"),
                         QRect(8, 368, 137, 17));
    Randomcolor = NewButton(panel, "Randomcolor", QStringLiteral("col"), QRect(144, 352, 25, 17));

    // The tab order of the window's definition, which differs from the creation order.
    QWidget* const tabOrder[] = {Selectcode, SelectX,     SelectY,     SelectP,      EditXmin,
                                 EditYmin,   EditXmax,    EditYmax,    EditPmax,     EditPmaxs,
                                 EditReilly, ModifCarto,  EditReilly2, ModifModele,  Cart_Codes,
                                 Cart_Centres, Cart_Liens, Cart_aires1, Cart_niv,    EditPix,
                                 Cart_aires2, Randomcolor};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    NewLabel(panel, "Label1", QStringLiteral("CODE"), {8, 24});
    NewLabel(panel, "Label2", QStringLiteral("X"), {17, 49});
    NewLabel(panel, "Label3", QStringLiteral("Y"), {16, 72});
    NewLabel(panel, "Label4", QStringLiteral("P"), {16, 96});
    NewLabel(panel, "Label12", QStringLiteral("PARAM. CARTO."), {8, 128}, true);
    NewLabel(panel, "Label6", QStringLiteral("Xmin"), {8, 144});
    NewLabel(panel, "Label7", QStringLiteral("Ymin"), {88, 144});
    NewLabel(panel, "Label10", QStringLiteral("Xmax"), {8, 168});
    NewLabel(panel, "Label11", QStringLiteral("Ymax"), {88, 168});
    NewLabel(panel, "Label15", QStringLiteral("P"), {8, 192});
    NewLabel(panel, "Label8", QStringLiteral("="), {48, 200});
    NewLabel(panel, "Label5", QStringLiteral("="), {88, 192});
    NewLabel(panel, "Label17", QStringLiteral("pixels"), {136, 192});
    NewLabel(panel, "Label16", QStringLiteral("Résolution aires ="), {8, 216});
    NewLabel(panel, "Label18", QStringLiteral("pixels"), {135, 216});
    NewLabel(panel, "Label13", QStringLiteral("CARTOGRAPHIE"), {8, 272}, true);
    NewLabel(panel, "Label9", QStringLiteral("MODELE DE REILLY"), {8, 392}, true);
    NewLabel(panel, "Labelreilly", QStringLiteral("frein de la distance"), {8, 416});
    NewLabel(panel, "Label14", QStringLiteral("seuil attr. minimum"), {8, 440});

    // Below the described controls: shown once a coordinate system is known.
    LabelCRS = new QLabel(panel);
    LabelCRS->setObjectName(QStringLiteral("LabelCRS"));
    LabelCRS->setGeometry(8, 520, PanelWidth - 16, 42);
    LabelCRS->setWordWrap(true);
    LabelCRS->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelCRS->hide();

    // Below them too: the interaction function, applied by the model button.
    NewLabel(panel, "LabelInteraction", QStringLiteral("Fonction d'interaction"), {8, 568});
    SelectInteraction = Place(new QComboBox(panel), "SelectInteraction", QRect(48, 584, 105, 21));
    SelectInteraction->addItems({QStringLiteral("puissance"), QStringLiteral("exponentielle"),
                                 QStringLiteral("Pareto")});
    NewLabel(panel, "LabelPortee", QStringLiteral("portée"), {8, 610});
    EditPortee = NewEdit(panel, "EditPortee", QString(), QRect(104, 608, 57, 21));
    NewLabel(panel, "LabelBeta", QStringLiteral("bêta"), {8, 634});
    EditBeta = NewEdit(panel, "EditBeta", QString(), QRect(104, 632, 57, 21));
    setTabOrder(Randomcolor, SelectInteraction);
    setTabOrder(SelectInteraction, EditPortee);
    setTabOrder(EditPortee, EditBeta);
    // Below too: the base map, which needs one chosen by "Fond de carte...".
    Cart_fond = NewBox(panel, "Cart_fond", QStringLiteral("Fond de carte"), QRect(8, 660, 137, 17));
    Cart_fond->setEnabled(false);
    // Below too: Stewart's potential, an area layer, and its classes, applied by the map command.
    Cart_potentiel = NewBox(panel, "Cart_potentiel", QStringLiteral("Potentiel (Stewart)"), QRect(8, 676, 137, 17));
    NewLabel(panel, "LabelClasses", QStringLiteral("classes"), {8, 698});
    EditClasses = NewEdit(panel, "EditClasses", QString(), QRect(104, 696, 57, 21));
    SelectClasses = Place(new QComboBox(panel), "SelectClasses", QRect(8, 720, 153, 21));
    SelectClasses->addItems({QStringLiteral("intervalles égaux"), QStringLiteral("quantiles"),
                             QStringLiteral("seuils choisis")});
    NewLabel(panel, "LabelSeuils", QStringLiteral("seuils"), {8, 746});
    EditSeuils = NewEdit(panel, "EditSeuils", QString(), QRect(48, 744, 113, 21));
    QWidget* const belowOrder[] = {EditBeta, Cart_fond, Cart_potentiel, EditClasses, SelectClasses, EditSeuils};
    for (std::size_t i = 1; i < std::size(belowOrder); ++i)
        setTabOrder(belowOrder[i - 1], belowOrder[i]);
}

void TMain::FitPanelToControls()
{
    // Hidden controls count too: they show when their time comes.
    int bottom = PanelHeight;
    for (const QWidget* control : Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        bottom = std::max(bottom, control->geometry().bottom() + 1 + PanelMargin);
    Panel1->setMinimumHeight(bottom);
}

void TMain::CreateMenu()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* data = menuBar()->addMenu(QStringLiteral("Données"));
    data->setObjectName(QStringLiteral("Donnes1"));
    Charger = data->addAction(QStringLiteral("Charger"));
    Charger->setObjectName(QStringLiteral("Charger"));
    Exporter = data->addAction(QStringLiteral("Exporter les unités..."));
    Exporter->setObjectName(QStringLiteral("Exporter"));
    OuvrirCouche = data->addAction(QStringLiteral("Ouvrir une couche..."));
    OuvrirCouche->setObjectName(QStringLiteral("OuvrirCouche"));
    QMenu* map = menuBar()->addMenu(QStringLiteral("Carte"));
    map->setObjectName(QStringLiteral("Carte1"));
    Tracer = map->addAction(QStringLiteral("Tracer"));
    Tracer->setObjectName(QStringLiteral("Tracer"));
    Enregistrer = map->addAction(QStringLiteral("Enregistrer l'image..."));
    Enregistrer->setObjectName(QStringLiteral("Enregistrer"));
    Enregistrer->setEnabled(false);  // until a map window with its picture is active
    ExporterSIG = map->addAction(QStringLiteral("Exporter en couches SIG..."));
    ExporterSIG->setObjectName(QStringLiteral("ExporterSIG"));
    ExporterSIG->setEnabled(false);
    ExporterRaster = map->addAction(QStringLiteral("Exporter le raster (GeoTIFF)..."));
    ExporterRaster->setObjectName(QStringLiteral("ExporterRaster"));
    ExporterRaster->setEnabled(false);  // until the active map shows influence areas
    FondDeCarte = map->addAction(QStringLiteral("Fond de carte..."));
    FondDeCarte->setObjectName(QStringLiteral("FondDeCarte"));
    Hierarchie = map->addAction(QStringLiteral("Hiérarchie"));
    Hierarchie->setObjectName(QStringLiteral("Hierarchie"));
    connect(Hierarchie, &QAction::triggered, DockHierarchie, [this] {
        MakeRoomForDock();
        DockHierarchie->show();
        DockHierarchie->raise();
    });
}

void TMain::PlaceOnScreen()
{
    const QRect workArea = screen()->availableGeometry();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    resize(800 - frame.left() - frame.right(), workArea.height() - frame.top() - frame.bottom());
    move(workArea.topLeft());  // the frame's corner
}

void TMain::MakeRoomForDock()
{
    // The map windows keep the MDI area they had: a map hidden under the dock cannot be read.
    if (madeRoomForDock || DockHierarchie->isFloating() || isMaximized() || isFullScreen())
        return;
    // Called before the dock shows, so that it takes the room made rather than the MDI area's.
    madeRoomForDock = true;
    const int room = screen()->availableGeometry().right() - frameGeometry().right();
    resize(width() + std::clamp(DockHierarchie->sizeHint().width(), 0, std::max(room, 0)),
           height());
}

void TMain::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // The window manager's frame is known only once the window is on screen;
    // the first time it is, the whole frame is fitted to the work area.
    if (!frameFitted && windowHandle() && !windowHandle()->frameMargins().isNull()) {
        frameFitted = true;
        PlaceOnScreen();
    }
}

void TMain::ConnectRules()
{
    const auto rule = [this](void (TMain::*method)()) {
        return [this, method] { Run([this, method] { (this->*method)(); }); };
    };
    const std::pair<QComboBox*, void (TMain::*)()> pickers[] = {
        {Selectcode, &TMain::SelectcodeChange},
        {SelectX, &TMain::SelectXChange},
        {SelectY, &TMain::SelectYChange},
        {SelectP, &TMain::SelectPChange},
    };
    for (const auto& [picker, method] : pickers) {
        connect(picker, &QComboBox::activated, this, rule(method));
        connect(picker->lineEdit(), &QLineEdit::textEdited, this, rule(method));
    }
    connect(EditPmaxs, &QLineEdit::textChanged, this, rule(&TMain::EditPmaxsChange));
    connect(EditPix, &QLineEdit::textChanged, this, rule(&TMain::EditPixChange));
    connect(EditReilly, &QLineEdit::textChanged, this, rule(&TMain::EditReillyChange));
    connect(EditReilly2, &QLineEdit::textChanged, this, rule(&TMain::EditReilly2Change));
    connect(SelectInteraction, &QComboBox::activated, this, rule(&TMain::EditReillyChange));
    connect(EditPortee, &QLineEdit::textChanged, this, rule(&TMain::EditReillyChange));
    connect(EditBeta, &QLineEdit::textChanged, this, rule(&TMain::EditReillyChange));
    connect(ModifCarto, &QPushButton::clicked, this, rule(&TMain::ModifCartoClick));
    connect(ModifModele, &QPushButton::clicked, this, rule(&TMain::ModifModeleClick));
    connect(Randomcolor, &QPushButton::clicked, this, rule(&TMain::RandomcolorClick));
    connect(Cart_Centres, &QCheckBox::clicked, this, rule(&TMain::Cart_CentresClick));
    connect(Cart_niv, &QCheckBox::clicked, this, rule(&TMain::Cart_nivClick));
    connect(Cart_Liens, &QCheckBox::clicked, this, rule(&TMain::Cart_LiensClick));
    connect(Cart_aires1, &QCheckBox::clicked, this, rule(&TMain::Cart_aires1Click));
    connect(Cart_aires2, &QCheckBox::clicked, this, rule(&TMain::Cart_aires2Click));
    connect(Cart_potentiel, &QCheckBox::clicked, this, rule(&TMain::Cart_potentielClick));
    connect(Charger, &QAction::triggered, this, rule(&TMain::ChargerClick));
    connect(Tracer, &QAction::triggered, this, rule(&TMain::TracerClick));
    connect(FondDeCarte, &QAction::triggered, this, rule(&TMain::FondDeCarteClick));
    connect(Exporter, &QAction::triggered, this, rule(&TMain::ExporterClick));
    connect(Enregistrer, &QAction::triggered, this, rule(&TMain::EnregistrerClick));
    connect(OuvrirCouche, &QAction::triggered, this, rule(&TMain::OuvrirCoucheClick));
    connect(ExporterSIG, &QAction::triggered, this, rule(&TMain::ExporterSIGClick));
    connect(ExporterRaster, &QAction::triggered, this, rule(&TMain::ExporterRasterClick));
    connect(mdiArea, &QMdiArea::subWindowActivated, this, &TMain::OnChildActivated);
    connect(mdiArea, &QMdiArea::subWindowActivated, this, &TMain::UpdateMapActions);
}

// An exception must not unwind through Qt's frames. A rule run nested in
// another (an edit whose text a rule sets) lets its error through RunRule; it
// is kept here and rethrown in the outer rule once Qt has returned, so that
// the whole event is abandoned and reported once.
void TMain::Run(const std::function<void()>& rule)
{
    try {
        RunRule(rule);
    } catch (const UserError&) {
        nestedError = std::current_exception();
    }
}

void TMain::RethrowNestedError()
{
    if (nestedError)
        std::rethrow_exception(std::exchange(nestedError, nullptr));
}

void TMain::ShowText(QLineEdit* edit, const std::string& text)
{
    edit->setText(QString::fromStdString(text));
    // Qt puts the cursor at the end, which scrolls a number wider than its
    // edit to its last digits and hides its sign; unless the user is typing
    // there, the edit shows the start of its text.
    if (!edit->hasFocus())
        edit->setCursorPosition(0);
    RethrowNestedError();
}

QMdiSubWindow* TMain::AddChildWindow(QWidget* child, const QString& styleSheet)
{
    if (!child->testAttribute(Qt::WA_Resized))
        child->adjustSize();
    child->setFixedSize(child->size());
    QMdiSubWindow* window = mdiArea->addSubWindow(child);
    // Once in its frame: a style sheet is worked out again for every control when its window changes parent.
    if (!styleSheet.isEmpty())
        child->setStyleSheet(styleSheet);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // A fixed border: the frame always takes the size of its window, also
    // when a map window is set to the size of its picture.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window->show();
    RethrowNestedError();
    return window;
}

void TMain::OnChildActivated(QMdiSubWindow* window)
{
    // Leaving the program and coming back reactivates the same window; only
    // a change of the active child window is an activation of a loading window.
    if (!window || window == lastActivated)
        return;
    lastActivated = window;
    if (auto* loader = qobject_cast<Touvrefic*>(window->widget()))
        Run([loader] { loader->FormActivate(); });
}

TMain::~TMain()
{
    // The children are destroyed after this body, and the MDI area then
    // reports activations and a loading window its end: no signal of theirs
    // may reach a main window that is gone.
    for (const QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
}

void TMain::FormCreate()
{
    Study& study = TheStudy();
    study.CodesChosen = false;
    study.XChosen = false;
    study.YChosen = false;
    study.MassChosen = false;
    study.ColorsMade = false;
    TheMapFrame().Pmaxs = MassSymbolPixels;
    ShowText(EditPmaxs, IntToStr(MassSymbolPixels));
    study.Friction = 2.0;
    ShowText(EditReilly, FloatToStr(study.Friction));
    study.MinAttraction = 0.0;
    ShowText(EditReilly2, FloatToStr(study.MinAttraction));
    study.AreaPixels = 8;
    ShowText(EditPix, IntToStr(study.AreaPixels));
    study.Decay = DecayKind::Power;
    study.Span = DefaultSpan;
    ShowText(EditPortee, FloatToStr(study.Span));
    study.Beta = DefaultBeta;
    ShowText(EditBeta, FloatToStr(study.Beta));
    potentialClasses = ClassChoice{};
    ShowText(EditClasses, IntToStr(potentialClasses.Count));
    SelectClasses->setCurrentIndex(static_cast<int>(potentialClasses.Method));
    ShowText(EditSeuils, BreaksText(potentialClasses.UserBreaks));
}

void TMain::SelectcodeChange()
{
    Study& study = TheStudy();
    if (HasChosenItem(Selectcode)) {
        const int column = ChosenColumn(Selectcode);
        ReplaceCodes(study, [&study, column](int unit) { return std::string(study.Data.Cell(column, unit)); });
    }
    study.CodesChosen = true;
    Cart_Codes->setChecked(true);
}

void TMain::ReadCoordinate(const CoordinateControls& axis)
{
    if (!HasChosenItem(axis.picker))
        return;
    if (axis.otherChosen && NeedsProjection(TheStudy())) {
        ProjectCoordinates();
        return;
    }
    ScanColumn(ChosenColumn(axis.picker), axis.coords, axis.maximum, &axis.minimum);
    axis.chosen = true;
    ShowText(axis.editMin, FloatToStr(axis.minimum));
    ShowText(axis.editMax, FloatToStr(axis.maximum));
    if (axis.otherChosen) {
        MapFrame& frame = TheMapFrame();
        FitMap(frame.Xmin, frame.Ymin, frame.Xmax, frame.Ymax, frame);
    }
}

void TMain::ProjectCoordinates()
{
    Study& study = TheStudy();
    MapFrame& frame = TheMapFrame();
    ProjectChosenCoordinates(study, ChosenColumn(SelectX), ChosenColumn(SelectY), frame);
    study.XChosen = study.YChosen = true;
    ShowCrsInForce();
    ShowText(EditXmin, FloatToStr(frame.Xmin));
    ShowText(EditXmax, FloatToStr(frame.Xmax));
    ShowText(EditYmin, FloatToStr(frame.Ymin));
    ShowText(EditYmax, FloatToStr(frame.Ymax));
    FitMap(frame.Xmin, frame.Ymin, frame.Xmax, frame.Ymax, frame);
}

void TMain::ShowCrsInForce()
{
    const std::string caption = CrsCaption(TheStudy());
    LabelCRS->setText(QString::fromStdString(caption));
    LabelCRS->setVisible(!caption.empty());
}

void TMain::SelectXChange()
{
    Study& study = TheStudy();
    MapFrame& frame = TheMapFrame();
    ReadCoordinate({SelectX, study.XCoord, frame.Xmin, frame.Xmax, study.XChosen, study.YChosen,
                    EditXmin, EditXmax});
}

void TMain::SelectYChange()
{
    Study& study = TheStudy();
    MapFrame& frame = TheMapFrame();
    ReadCoordinate({SelectY, study.YCoord, frame.Ymin, frame.Ymax, study.YChosen, study.XChosen,
                    EditYmin, EditYmax});
}

void TMain::ShowMassScale()
{
    MapFrame& frame = TheMapFrame();
    ShowText(EditPmax, FloatToStr(frame.Pmax));
    frame.Pmaxs = MassSymbolPixels;
    frame.LevelScale = false;
    ShowText(EditPmaxs, IntToStr(MassSymbolPixels));
}

void TMain::SelectPChange()
{
    TheStudy().ModelDone = false;
    Cart_niv->setChecked(false);
    Cart_Liens->setChecked(false);
    ModifModele->setText(ModelOutOfDate);
    if (!HasChosenItem(SelectP))
        return;
    ReadMasses(SelectP);
    ShowMassScale();
}

void TMain::ModifCartoClick()
{
    MapFrame& frame = TheMapFrame();
    const double xmin = StrToFloat(TextOf(EditXmin));
    const double ymin = StrToFloat(TextOf(EditYmin));
    const double xmax = StrToFloat(TextOf(EditXmax));
    const double ymax = StrToFloat(TextOf(EditYmax));
    if (xmin >= xmax || ymin >= ymax) {
        ShowText(EditXmin, FloatToStr(frame.Xmin));
        ShowText(EditYmin, FloatToStr(frame.Ymin));
        ShowText(EditXmax, FloatToStr(frame.Xmax));
        ShowText(EditYmax, FloatToStr(frame.Ymax));
    } else {
        frame.Xmin = xmin;
        frame.Ymin = ymin;
        frame.Xmax = xmax;
        frame.Ymax = ymax;
        FitMap(xmin, ymin, xmax, ymax, frame);
    }

    const double pmax = StrToFloat(TextOf(EditPmax));
    if (pmax > 0)
        frame.Pmax = pmax;
    else
        ShowText(EditPmax, FloatToStr(frame.Pmax));

    const int pmaxs = StrToInt(TextOf(EditPmaxs));
    if (pmaxs > 0)
        frame.Pmaxs = pmaxs;
    else
        ShowText(EditPmaxs, IntToStr(frame.Pmaxs));
}

void TMain::EditPmaxsChange()
{
    MapFrame& frame = TheMapFrame();
    frame.Pmaxs = StrToInt(TextOf(EditPmaxs));
    if (frame.Pmaxs > LargestSymbolPixels) {
        frame.Pmaxs = LargestSymbolPixels;
        ShowText(EditPmaxs, IntToStr(LargestSymbolPixels));
    }
}

void TMain::EditPixChange()
{
    Study& study = TheStudy();
    study.AreaPixels = std::clamp(StrToInt(TextOf(EditPix)), SmallestAreaPixels, LargestAreaPixels);
    ShowText(EditPix, IntToStr(study.AreaPixels));
}

void TMain::EditReillyChange()
{
    ModifModele->setText(ModelOutOfDate);
}

void TMain::EditReilly2Change()
{
    ModifModele->setText(ModelOutOfDate);
}

void TMain::ModifModeleClick()
{
    Study& study = TheStudy();
    const double friction = StrToFloat(TextOf(EditReilly));
    if (friction > 0 && friction < 5)
        study.Friction = friction;
    else
        ShowText(EditReilly, FloatToStr(study.Friction));

    const double minAttraction = StrToFloat(TextOf(EditReilly2));
    if (minAttraction > 0)
        study.MinAttraction = minAttraction;
    else
        ShowText(EditReilly2, FloatToStr(study.MinAttraction));
    ApplyInteraction();

    if (!HasChosenItem(SelectP))
        return;
    ReadMasses(SelectP);
    BuildHierarchy(study.XCoord, study.YCoord, study.Mass, InteractionOf(study), study.MinAttraction,
                   study.Dominant, study.Level, study.IsPole, study.MaxLevel);
    study.ModelDone = true;
    MapFrame& frame = TheMapFrame();
    frame.LevelScale = Cart_niv->isChecked();  // the masses' Pmax otherwise, just read
    if (frame.LevelScale) {
        frame.Pmax = study.MaxLevel;
        ShowText(EditPmax, FloatToStr(frame.Pmax));
    }
    ModifModele->setText(ModelUpToDate);
    MakeRoomForDock();  // the first model shows the dock
    DockHierarchie->ModelComputed();
}

void TMain::ApplyInteraction()
{
    Study& study = TheStudy();
    study.Decay = static_cast<DecayKind>(SelectInteraction->currentIndex());
    const auto applyPositive = [this](QLineEdit* edit, double& value) {
        const std::optional<double> typed = ValueOrNothing([edit] { return StrToFloat(TextOf(edit)); });
        if (typed && *typed > 0)
            value = *typed;
        else
            ShowText(edit, FloatToStr(value));
    };
    applyPositive(EditPortee, study.Span);
    applyPositive(EditBeta, study.Beta);
}

void TMain::Cart_CentresClick()
{
    if (!Cart_Centres->isChecked())
        return;
    Cart_niv->setChecked(false);
    if (!HasChosenItem(SelectP))
        return;
    ReadMasses(SelectP);
    ShowMassScale();
    // Undoes the "HIERARCHIE" the level box may have shown.
    SelectP->setEditText(SelectP->itemText(SelectP->currentIndex()));
}

void TMain::Cart_nivClick()
{
    Study& study = TheStudy();
    if (!study.ModelDone) {
        Cart_niv->setChecked(false);
        return;
    }
    if (!Cart_niv->isChecked())
        return;
    Cart_Centres->setChecked(false);
    MapFrame& frame = TheMapFrame();
    frame.Pmaxs = LevelSymbolPixels;
    frame.Pmax = study.MaxLevel;
    frame.LevelScale = true;
    ShowText(EditPmaxs, IntToStr(LevelSymbolPixels));
    ShowText(EditPmax, FloatToStr(frame.Pmax));
    SelectP->setEditText(QString::fromLatin1(LevelsInPicker));
}

void TMain::Cart_LiensClick()
{
    if (!TheStudy().ModelDone)
        Cart_Liens->setChecked(false);
}

void TMain::Cart_aires1Click()
{
    if (Cart_aires1->isChecked()) {
        Cart_aires2->setChecked(false);
        Cart_potentiel->setChecked(false);
    }
}

void TMain::Cart_aires2Click()
{
    if (Cart_aires2->isChecked()) {
        Cart_aires1->setChecked(false);
        Cart_potentiel->setChecked(false);
    }
}

void TMain::Cart_potentielClick()
{
    if (Cart_potentiel->isChecked()) {
        Cart_aires1->setChecked(false);
        Cart_aires2->setChecked(false);
    }
}

void TMain::ApplyPotentialClasses()
{
    ClassChoice& classes = potentialClasses;
    const std::optional<int> count = ValueOrNothing([this] { return StrToInt(TextOf(EditClasses)); });
    if (count && *count >= 1 && *count <= MaxClassCount)
        classes.Count = *count;
    else
        ShowText(EditClasses, IntToStr(classes.Count));
    if (const std::optional<std::vector<double>> breaks = BreaksOf(TextOf(EditSeuils)))
        classes.UserBreaks = *breaks;
    else
        ShowText(EditSeuils, BreaksText(classes.UserBreaks));
    // The user's breaks need breaks in force.
    const auto method = static_cast<ClassMethod>(SelectClasses->currentIndex());
    if (method != ClassMethod::UserBreaks || !classes.UserBreaks.empty())
        classes.Method = method;
    else
        SelectClasses->setCurrentIndex(static_cast<int>(classes.Method));
}

void TMain::RandomcolorClick()
{
    Study& study = TheStudy();
    if (study.MassChosen)
        DrawColors(study);
}

void TMain::ChargerClick()
{
    auto* loader = new Touvrefic(ColumnPickers{Selectcode, SelectX, SelectY, SelectP});
    connect(loader, &Touvrefic::TableConfirmed, this, &TMain::ShowCrsInForce);
    AddChildWindow(loader, LoadingLook());
    ModifModele->setText(ModelOutOfDate);
}

void TMain::OuvrirCoucheClick()
{
    auto* loader = new Touvrecouche(ColumnPickers{Selectcode, SelectX, SelectY, SelectP});
    connect(loader, &Touvrecouche::TableConfirmed, this, &TMain::ShowCrsInForce);
    AddChildWindow(loader, LoadingLook());
    ModifModele->setText(ModelOutOfDate);
}

MapLayers TMain::ChosenLayers() const
{
    return {Cart_aires1->isChecked(), Cart_aires2->isChecked(), Cart_Liens->isChecked(),
            Cart_Centres->isChecked(), Cart_niv->isChecked(),   Cart_Codes->isChecked(),
            Cart_fond->isEnabled() && Cart_fond->isChecked(), Cart_potentiel->isChecked(),
            potentialClasses};
}

void TMain::TracerClick()
{
    Study& study = TheStudy();
    if (!study.ColorsMade)
        DrawColors(study);
    auto* map = new Tmap;
    QMdiSubWindow* window = AddChildWindow(map);
    WriteMapDefaults(study, TheMapFrame());
    ApplyPotentialClasses();
    const MapLayers layers = ChosenLayers();
    if (layers.Base)
        FitBaseMapToStudy(study);
    const RandomSource randomBefore = study.Random;
    std::shared_ptr<const AreaCells> painted;
    const std::unique_ptr<MapSurface> surface = DrawMap(layers, &painted);
    if (!surface)
        return;
    map->SetPicture(surface->Image(), surface->Recording());
    map->SetDrawn(CurrentDrawnMap(study, layers, std::move(painted)), randomBefore);
    DockHierarchie->AdoptMap(map);
    window->layout()->activate();  // the frame follows the picture's size at once
    KeepInside(window, mdiArea->viewport()->rect());
    map->setWindowTitle(QString::fromStdString(MapCaption(InteractionOf(study), study.MinAttraction)));
    window->raise();
    mdiArea->setActiveSubWindow(window);
    UpdateMapActions();  // the window was activated before its picture was set
    // The map is drawn; a base map that draws nothing on it is said, not left to be missed.
    if (layers.Base)
        CheckBaseMapMeetsMap(study, TheMapFrame());
}

void TMain::FondDeCarteClick()
{
    Study& study = TheStudy();
    const std::optional<std::string> path = ChooseLayerFile(study.Base.Path);
    if (!path)
        return;
    ChooseBaseMap(study, *path);
    Cart_fond->setEnabled(true);
}

void TMain::ExporterClick()
{
    ExportStudyAs(TheStudy());
}

Tmap* TMain::ShownMap() const
{
    QMdiSubWindow* window = mdiArea->currentSubWindow();
    auto* map = window ? qobject_cast<Tmap*>(window->widget()) : nullptr;
    return map && map->Drawn() ? map : nullptr;
}

void TMain::UpdateMapActions()
{
    const Tmap* map = ShownMap();
    Enregistrer->setEnabled(map != nullptr);
    ExporterSIG->setEnabled(map != nullptr);
    ExporterRaster->setEnabled(
        map && (map->Drawn()->Layers.ReillyAreas || map->Drawn()->Layers.HuffAreas || map->Drawn()->Layers.Potential));
}

void TMain::ExporterSIGClick()
{
    if (Tmap* map = ShownMap())
        ExportGisLayersAs(*map->Drawn());
}

void TMain::ExporterRasterClick()
{
    if (Tmap* map = ShownMap())
        ExportRasterAs(*map->Drawn());
}

void TMain::EnregistrerClick()
{
    if (Tmap* map = ShownMap())
        map->EnregistrerImageClick();
}
