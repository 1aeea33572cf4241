// SPDX-License-Identifier: Apache-2.0
#include "nerolf/opos/device_entry.h"

#include <sys/stat.h>

#include "nerolf/opos/store_fixture.h"
#include "platform/testing/paths.h"
#include "platform/testing/run_command.h"

namespace {

// Tests that add, update, remove and list OPOS entries against a store kept in a hive file,
// checking both sides of each change: the store and the in-memory DeviceList. A test usually seeds
// aliases or device keys with Put, calls StartUp to load them into the list, runs an operation,
// then compares its outcome with ListText, ReadText or the hive's text. Seeds go in before StartUp
// because the list is filled only there; what is written later stands for the work of another
// program. Loading appends to the list, so a test that starts up again in the same process clears
// the list first.
const std::string kPrinters = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter";
const std::string kDrawers = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer";

PortChoice Com(int n) { return {PortKind::Com, n, {}}; }
PortChoice Lpt(int n) { return {PortKind::Lpt, n, {}}; }
PortChoice Net(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {PortKind::Net, 0, {a, b, c, d}};
}

// Renders the list from head to tail, so one comparison checks names, keys, classes and order
// together. A drawer "D" on Standard_1 gives "D=Standard_1(D) "; the space after each entry stays
// in the expected strings.
std::string ListText() {
  std::string out;
  for (const DeviceNode* n = DeviceList.head(); n; n = n->next) {
    out += n->ldn + "=" + n->key_name + (n->class_flag ? "(P) " : "(D) ");
  }
  return out;
}

using DeviceEntries = StoreTest;

// The exact values, order and types that OPOS control objects read.
TEST_F(DeviceEntries, ComEntryHoldsTheNineteenValuesInOrder) {
  StartUp();
  // Position 4 and parity 0 are stored as they are: BaudRate below is dword 4, not a speed in
  // baud.
  ASSERT_EQ(AddEntry("P1", DeviceClass::PosPrinter, Com(1), 4, 0), AddOutcome::Added);
  // The header and the alias line are searched as one text, so the alias must be the first value
  // under the class key. With no printers listed the numbering starts at 0, hence KT-31_0.
  EXPECT_NE(
      HiveContent().find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter]\n"
                         "\"P1\"=\"KT-31_0\"\n"),
      std::string::npos);
  // One contiguous search string makes a missing, reordered or interleaved value fail. Numbers
  // appear in hexadecimal: Timeout 00001388 is 5000 and the two buffers of 00010000 are 65536
  // each.
  EXPECT_NE(HiveContent().find(
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KT-31_0]\n"
                "@=\"Omtrex.posprinter.1\"\n"
                "\"BaudRate\"=dword:00000004\n"
                "\"BitLength\"=dword:00000008\n"
                "\"Description\"=\"MOVIRA OPOS ServiceObject,2018\"\n"
                "\"DeviceCldass\"=\"PosPrinter\"\n"
                "\"DeviceDesc\"=\"MOVIRA POSPrinter\"\n"
                "\"DeviceName\"=\"KT-31_0\"\n"
                "\"FastSynch\"=dword:00000000\n"
                "\"HandShake\"=dword:00000000\n"
                "\"InputBuf\"=dword:00010000\n"
                "\"InputSleep\"=dword:00000000\n"
                "\"LDN\"=\"P1\"\n"
                "\"Out_Interval\"=dword:00000000\n"
                "\"OutputBuf\"=dword:00010000\n"
                "\"Parity\"=dword:00000000\n"
                "\"Port\"=\"COM1\"\n"
                "\"Stop\"=dword:00000001\n"
                "\"Timeout\"=dword:00001388\n"
                "\"Version\"=\"2.2F\"\n"),
            std::string::npos)
      << HiveContent();
}

// One non-serial port with the device key its entry must get and the text its "Port" value must
// hold. Each case starts with an empty list, so the key number is 0 in both classes.
struct OtherEntryCase {
  DeviceClass device_class;
  PortChoice port;
  const char* key_path;
  const char* port_text;
};

class NonSerialEntries : public StoreTest, public ::testing::WithParamInterface<OtherEntryCase> {};

TEST_P(NonSerialEntries, KeepTheSerialValuesUnset) {
  StartUp();
  // Serial settings 4 and 0 are passed on purpose: the checks below show that they do not reach
  // the store for an LPT or network port.
  ASSERT_EQ(AddEntry("E", GetParam().device_class, GetParam().port, 4, 0), AddOutcome::Added);
  CRegistry key(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(key.Open(GetParam().key_path));
  for (const char* name : {"BaudRate", "BitLength", "HandShake", "Parity"}) {
    // Starts at 0 for each name because ReadDword lays the stored bytes over what the variable
    // holds. A value of only two FF bytes would then read as 0x0000FFFF and fail, where a leftover
    // 0xFFFFFFFF would hide it.
    DWORD v = 0;
    EXPECT_TRUE(key.ReadDword(name, v));
    EXPECT_EQ(v, 0xFFFFFFFFu) << name;
  }
  DWORD stop = 0;
  EXPECT_TRUE(key.ReadDword("Stop", stop));
  EXPECT_EQ(stop, 1u);
  std::string text;
  EXPECT_TRUE(key.ReadString("Port", text));
  EXPECT_EQ(text, GetParam().port_text);
  // The values do not depend on the class.
  EXPECT_TRUE(key.ReadString("", text));
  EXPECT_EQ(text, "Omtrex.posprinter.1");
  EXPECT_TRUE(key.ReadString("DeviceCldass", text));
  EXPECT_EQ(text, "PosPrinter");
}

INSTANTIATE_TEST_SUITE_P(
    Ports, NonSerialEntries,
    ::testing::Values(OtherEntryCase{DeviceClass::PosPrinter, Lpt(2),
                                     "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KT-31_0",
                                     "LPT2"},
                      OtherEntryCase{DeviceClass::CashDrawer, Net(192, 168, 3, 100),
                                     "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer\\Standard_0",
                                     "IP_192.168.3.100"}),
    [](const auto& info) {
      // The suffix has to be unique within the suite; two labels are enough because the list above
      // has one LPT and one network case.
      return std::string(info.param.port.kind == PortKind::Lpt ? "Lpt" : "Net");
    });

TEST_F(DeviceEntries, KeyNamesCountTheClassAndSkipTakenNames) {
  // Entries keyed KT-31_1 and KT-31_2 (made by hand): the count is 2, KT-31_2 is taken, KT-31_3 is next.
  Put(kPrinters, "A", "KT-31_1");
  Put(kPrinters, "B", "KT-31_2");
  Put(kDrawers, "C", "kt-31_3");  // taken in the other class, compared without regard to case
  StartUp();
  // The count of listed printers is 2, so the search tries KT-31_2 (held by B), then KT-31_3 (held
  // by C in other letter case), and stops at 4.
  EXPECT_EQ(NextKeyName(DeviceClass::PosPrinter), "KT-31_4");
  // One drawer is listed, so numbering starts at 1. Standard_0 is free but is not tried, since the
  // search only goes upwards from the count.
  EXPECT_EQ(NextKeyName(DeviceClass::CashDrawer), "Standard_1");
  ASSERT_EQ(AddEntry("D", DeviceClass::CashDrawer, Com(2), 4, 0), AddOutcome::Added);
  EXPECT_EQ(ListText(), "A=KT-31_1(P) B=KT-31_2(P) C=kt-31_3(D) D=Standard_1(D) ");
}

TEST_F(DeviceEntries, DeviceKeyWithoutAliasIsNotListedAndIsReused) {
  // Creates the device key below the class key without an alias value. Loading reads the class
  // key's values, not its subkeys, so nothing is listed.
  Put(kPrinters + "\\KT-31_0", "Extra", "kept");
  StartUp();
  EXPECT_TRUE(DeviceList.empty());
  ASSERT_EQ(AddEntry("P", DeviceClass::PosPrinter, Com(1), 4, 0), AddOutcome::Added);
  // A key name is taken only when an alias names it, so the new entry gets KT-31_0 again. Its
  // values are written into the existing key, and a value the entry does not use stays.
  EXPECT_EQ(ReadText(kPrinters + "\\KT-31_0", "Extra"), "kept");
  EXPECT_EQ(ReadText(kPrinters + "\\KT-31_0", "Port"), "COM1");
}

struct RefusalCase {
  const char* name;
  const char* ldn;
  DeviceClass device_class;
  PortChoice port;
  AddOutcome expected;
};

class AddRefusals : public StoreTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused add changes nothing, neither the list nor the store.
TEST_P(AddRefusals, ChangeNothing) {
  // The seeded drawer holds both the LDN and the port that the last two cases collide with, and it
  // sits in the other class from the printers being added.
  Put(kDrawers, "Drawer", "Standard_0");
  Put(kDrawers + "\\Standard_0", "Port", "COM1");
  StartUp();
  const std::string before = HiveText();
  EXPECT_EQ(AddEntry(GetParam().ldn, GetParam().device_class, GetParam().port, 4, 0),
            GetParam().expected);
  EXPECT_EQ(HiveText(), before);
  EXPECT_EQ(ListText(), "Drawer=Standard_0(D) ");
}

// One character over the limit of 49. RefusalCase keeps only the pointer from c_str(), so the
// string needs static lifetime to outlast the tests.
const std::string k50(50, 'L');
// Each case has a single reason to be refused, so the outcome names the check that fired: "DRAWER"
// asks for the free COM2, while "P" is a free LDN asking for the drawer's COM1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddRefusals,
    ::testing::Values(RefusalCase{"EmptyLdn", "", DeviceClass::PosPrinter, Com(2),
                                  AddOutcome::LdnMissing},
                      RefusalCase{"LdnOf50", k50.c_str(), DeviceClass::PosPrinter, Com(2),
                                  AddOutcome::LdnTooLong},
                      RefusalCase{"NoAddress", "N", DeviceClass::PosPrinter, Net(0, 0, 0, 0),
                                  AddOutcome::AddressMissing},
                      RefusalCase{"LdnInOtherClassAnyCase", "DRAWER", DeviceClass::PosPrinter,
                                  Com(2), AddOutcome::LdnExists},
                      RefusalCase{"PortOfOtherClass", "P", DeviceClass::PosPrinter, Com(1),
                                  AddOutcome::PortExists}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceEntries, LdnOf49CharactersIsAccepted) {
  StartUp();
  EXPECT_EQ(AddEntry(std::string(49, 'L'), DeviceClass::PosPrinter, Com(1), 4, 0),
            AddOutcome::Added);
  // Without this the reloaded entry would be appended behind the node that AddEntry made, and
  // head() would show the old node instead of what was read back from the store.
  DeviceList.Clear();
  StartUp();
  ASSERT_FALSE(DeviceList.empty());
  EXPECT_EQ(DeviceList.head()->ldn, std::string(49, 'L'));
}

// The entry is one durable record: a disk that takes only part of it leaves none of it.
TEST_F(DeviceEntries, FailedWriteIsAddFailedKeepsTheNodeAndWritesNothing) {
  StartUp();
  const std::string before = HiveText();
  {
    // Room for the alias and the device key, not for all nineteen values.
    FileSizeLimit limit(static_cast<rlim_t>(before.size()) + 600);
    // The limit lives only in this block, so the checks after it run without it.
    EXPECT_EQ(AddEntry("P", DeviceClass::PosPrinter, Com(1), 4, 0), AddOutcome::AddFailed);
  }
  // After AddFailed the list and the store differ: the node stays listed under the name chosen for
  // it, while neither its alias nor its device key exists.
  EXPECT_EQ(ListText(), "P=KT-31_0(P) ");
  EXPECT_EQ(ReadText(kPrinters, "P"), "<unreadable>");
  EXPECT_EQ(HiveContent().find("KT-31_0"), std::string::npos) << HiveContent();
  // The LDN is found in the list, but its device key cannot be opened, so there are no settings to
  // show.
  EXPECT_FALSE(ReadPortSettings("P"));
}

class Updates : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    StartUp();
    ASSERT_EQ(AddEntry("Com", DeviceClass::PosPrinter, Com(1), 4, 0), AddOutcome::Added);
    ASSERT_EQ(AddEntry("Lpt", DeviceClass::PosPrinter, Lpt(1), 0, 0), AddOutcome::Added);
    ASSERT_EQ(AddEntry("Net", DeviceClass::CashDrawer, Net(10, 0, 0, 7), 0, 0), AddOutcome::Added);
  }
};

TEST_F(Updates, OutcomesByKind) {
  // The rows run in order on one store and build on each other. "Lpt" moves to LPT3 in the fourth
  // row, which is why "Net" is refused LPT3 in the sixth; in the seventh "Lpt" asks for the
  // address "Net" still holds and stays on LPT3.
  const struct {
    const char* ldn;
    PortChoice port;
    UpdateOutcome expected;
    const char* port_after;
  } cases[] = {
      {"Lpt", Lpt(1), UpdateOutcome::Unchanged, "LPT1"},
      {"Net", Net(10, 0, 0, 7), UpdateOutcome::Unchanged, "IP_10.0.0.7"},
      {"Net", Net(0, 0, 0, 0), UpdateOutcome::AddressMissing, "IP_10.0.0.7"},
      {"Lpt", Lpt(3), UpdateOutcome::Updated, "LPT3"},
      {"Com", Com(3), UpdateOutcome::Updated, "COM3"},
      {"Net", Lpt(3), UpdateOutcome::PortExists, "IP_10.0.0.7"},
      {"Lpt", Net(10, 0, 0, 7), UpdateOutcome::PortExists, "LPT3"},
      {"Missing", Com(5), UpdateOutcome::NotFound, "<unreadable>"},
      {"com", Com(5), UpdateOutcome::NotFound, "<unreadable>"},  // the LDN is found as written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ldn);
    EXPECT_EQ(UpdatePort(c.ldn, c.port, 3, 2), c.expected);
    const DeviceNode* node = FindByLdn(c.ldn);
    // With no node there is no key to read, so the row expects the same text that ReadText gives
    // for a missing value. The path can be dereferenced because the fixture's key names are all
    // valid.
    EXPECT_EQ(node ? ReadText(*DeviceKeyPath(*node), "Port") : "<unreadable>", c.port_after);
  }
}

TEST_F(Updates, SerialEntryKeepingItsPortStillWritesItsSettings) {
  // COM1 is already in the store as this entry's own port, which must not count as taken. The
  // outcome is Updated because baud goes from 4 to 3 and parity from 0 to 2.
  EXPECT_EQ(UpdatePort("Com", Com(1), 3, 2), UpdateOutcome::Updated);
  const auto settings = ReadPortSettings("Com");
  // Two optionals are checked before use: the settings as a whole and the port parsed from their
  // text.
  ASSERT_TRUE(settings && settings->port);
  EXPECT_EQ(settings->port->number, 1);
  EXPECT_EQ(settings->baud_position, 3);
  EXPECT_EQ(settings->parity_position, 2);
}

TEST_F(Updates, NonSerialUpdateKeepingThePortWritesNothing) {
  const std::string before = HiveText();
  // The serial positions 3 and 2 differ from those given at the add, but a non-serial port has no
  // use for them, so an equal port alone decides that nothing is written.
  EXPECT_EQ(UpdatePort("Lpt", Lpt(1), 3, 2), UpdateOutcome::Unchanged);
  EXPECT_EQ(HiveText(), before);
}

TEST_F(Updates, MissingDeviceKeyOrFailedWriteIsConfigError) {
  ASSERT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, (kPrinters + "\\KT-31_1").c_str()),
            0u);  // "Lpt"'s key
  // LPT2 is free, so the failure comes from the missing device key and not from a port check. The
  // list still names KT-31_1, since the key was deleted without going through the program.
  EXPECT_EQ(UpdatePort("Lpt", Lpt(2), 0, 0), UpdateOutcome::ConfigFailed);
  struct stat st {};
  ASSERT_EQ(::stat(prefix_.hive_path().c_str(), &st), 0);
  // The limit equals the file's present size, so the file cannot grow and the update cannot be
  // recorded.
  FileSizeLimit limit(static_cast<rlim_t>(st.st_size));
  EXPECT_EQ(UpdatePort("Com", Com(4), 0, 0), UpdateOutcome::ConfigFailed);
  EXPECT_STREQ(MessageOf(UpdateOutcome::ConfigFailed).text, "Config Errror");
}

TEST_F(Updates, RemoveDeletesAliasAndWholeDeviceKeyOnly) {
  // A subkey shows that the device key is removed with everything below it, not just its values.
  Put(kPrinters + "\\KT-31_0\\Sub", "x", "y");
  EXPECT_TRUE(RemoveEntry("Com"));
  EXPECT_EQ(ReadText(kPrinters, "Com"), "<unreadable>");
  CRegistry key(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(key.Open(kPrinters + "\\KT-31_0"));
  EXPECT_EQ(ReadText(kPrinters + "\\KT-31_1", "Port"), "LPT1");
  EXPECT_EQ(ListText(), "Lpt=KT-31_1(P) Net=Standard_0(D) ");
  // The first removal also took the node off the list, so a second one finds no such LDN and
  // returns false.
  EXPECT_FALSE(RemoveEntry("Com"));
  EXPECT_TRUE(RemoveEntry("Lpt"));
  EXPECT_TRUE(RemoveEntry("Net"));
  EXPECT_FALSE(RemoveEntry("Net"));
  // Removing the last entry of a class must leave the class key itself, because later adds and
  // loads open it.
  for (const auto& path : {kPrinters, kDrawers}) {
    CRegistry class_key(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(class_key.Open(path)) << path;
  }
}

TEST_F(Updates, RemoveKeepsAKeyThatAnotherAliasNamesNow) {
  // Another program removed "Com" and gave its key KT-31_0 to a new entry since this one started.
  CRegistry other(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(other.Open(kPrinters));
  ASSERT_TRUE(other.DeleteValue("Com"));
  // Written straight to the store, so this run's list still has "Com" and knows nothing of
  // "Newer". Removal has to look at the store's aliases to notice that KT-31_0 has a new owner.
  ASSERT_TRUE(other.WriteString("Newer", "KT-31_0"));
  // The entry is gone as far as this run can tell, so the result is true even though the device
  // key is kept.
  EXPECT_TRUE(RemoveEntry("Com"));
  EXPECT_EQ(ReadText(kPrinters + "\\KT-31_0", "Port"), "COM1");
  EXPECT_EQ(ReadText(kPrinters, "Newer"), "KT-31_0");
}

TEST_F(Updates, RemoveRefusedByTheStoreKeepsTheEntry) {
  // Adds a line that is not part of the hive's format, so the store refuses the change that
  // follows.
  tillkit::testing::WriteFile(prefix_.hive_path(), HiveText() + "broken line\n");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(RemoveEntry("Com"));
  ::testing::internal::GetCapturedStderr();
  // The node leaves the list only when the store has accepted the removal; otherwise the user
  // would lose sight of an entry that still exists.
  EXPECT_NE(FindByLdn("Com"), nullptr);
}

// One port text and its expected parse. No kind means that the text is rejected; number is
// compared for COM and LPT only, address for network ports only.
struct ParseCase {
  const char* text;
  std::optional<PortKind> kind;
  int number;
  std::array<std::uint8_t, 4> address;
};

class PortTexts : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PortTexts, Parse) {
  const auto port = ParsePort(GetParam().text);
  ASSERT_EQ(port.has_value(), GetParam().kind.has_value());
  if (!port) return;
  EXPECT_EQ(port->kind, *GetParam().kind);
  if (port->kind == PortKind::Net) {
    EXPECT_EQ(port->address, GetParam().address);
  } else {
    EXPECT_EQ(port->number, GetParam().number);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortTexts,
    ::testing::Values(ParseCase{"COM3", PortKind::Com, 3, {}},
                      ParseCase{"LPT2", PortKind::Lpt, 2, {}},
                      ParseCase{"COM16x", PortKind::Com, 16, {}},
                      ParseCase{"COM", PortKind::Com, 0, {}},
                      ParseCase{"IP_192.168.3.100", PortKind::Net, 0, {192, 168, 3, 100}},
                      ParseCase{"IP_bad", PortKind::Net, 0, {255, 255, 255, 255}},
                      ParseCase{"IP_192.168.100.1000", PortKind::Net, 0, {255, 255, 255, 255}},
                      ParseCase{"com3", std::nullopt, 0, {}}, ParseCase{"CO", std::nullopt, 0, {}},
                      ParseCase{"", std::nullopt, 0, {}}));

TEST_F(DeviceEntries, LoadingSkipsWhatDoesNotFitAndListsTheDefaultValue) {
  Put(kPrinters, std::string(50, 'n'), "KT-31_0");   // name too long
  Put(kPrinters, "LongData", std::string(50, 'd'));  // 51 bytes with the terminator
  Put(kPrinters, "", "KT-31_9");                     // the default value
  // The longest pair that fits: 49 characters and a terminator fill the 50-byte fields exactly. It
  // comes last, which also shows that the skipped values do not end the loading.
  Put(kPrinters, std::string(49, 'n'), std::string(49, 'd'));
  StartUp();
  // The default value has an empty name, so its entry begins with "=".
  EXPECT_EQ(ListText(),
            "=KT-31_9(P) " + std::string(49, 'n') + "=" + std::string(49, 'd') + "(P) ");
}

TEST_F(DeviceEntries, LoadOrderIsPrintersThenDrawersInStoreOrder) {
  Put(kDrawers, "d2", "Standard_0");
  Put(kPrinters, "p2", "KT-31_0");
  Put(kPrinters, "p1", "KT-31_1");
  Put(kDrawers, "d1", "Standard_1");
  StartUp();
  // Within a class the order is that of writing, not of the alphabet: p2 comes before p1. The
  // classes are read one after the other, so the interleaved writes do not matter.
  EXPECT_EQ(ListText(), "p2=KT-31_0(P) p1=KT-31_1(P) d2=Standard_0(D) d1=Standard_1(D) ");
  // A class key that opens gives 1, even though this second load lists the printers again; once
  // the key is deleted the result is -1.
  EXPECT_EQ(LoadClass(DeviceClass::PosPrinter), 1);
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, kPrinters.c_str());
  EXPECT_EQ(LoadClass(DeviceClass::PosPrinter), -1);
}

TEST_F(DeviceEntries, ReadPortSettingsForDisplay) {
  StartUp();
  ASSERT_EQ(AddEntry("C", DeviceClass::PosPrinter, Com(16), 7, 1), AddOutcome::Added);
  const auto settings = ReadPortSettings("C");
  ASSERT_TRUE(settings && settings->port);
  EXPECT_EQ(settings->port->kind, PortKind::Com);
  EXPECT_EQ(settings->port->number, 16);
  EXPECT_EQ(settings->baud_position, 7);
  EXPECT_EQ(settings->parity_position, 1);
  EXPECT_FALSE(ReadPortSettings("unknown"));
  // AppendNode touches the list only, so the LDN is found but its device key does not exist.
  AppendNode("Ghost", "KT-31_99", 1);  // listed, never written
  EXPECT_FALSE(ReadPortSettings("Ghost"));
}

TEST_F(DeviceEntries, Wow64LayoutKeepsOneClassKey) {
  // The argument "1" selects the Wow64 layout, which the next line confirms.
  StartUp("1");
  ASSERT_TRUE(g_bWow64);
  ASSERT_EQ(AddEntry("W", DeviceClass::PosPrinter, Com(1), 4, 0), AddOutcome::Added);
  const std::string text = HiveContent();
  EXPECT_NE(
      text.find(
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\OLEforRetail\\ServiceOPOS\\POSPrinter\\KT-31_0]"),
      std::string::npos);
  // Key names ignore case, so a block spelled "Software" would be the same key written a second
  // time under another spelling.
  EXPECT_EQ(text.find("[HKEY_LOCAL_MACHINE\\Software"), std::string::npos);
  // The change records too name the key as it was created, not as the class path spells it.
  EXPECT_EQ(HiveText().find("[HKEY_LOCAL_MACHINE\\Software"), std::string::npos) << HiveText();
}

}  // namespace

// An alias whose data is not one key name (other tools can write any text there) is listed, but no
// operation reaches a key through it: neither the class key nor another entry's device key.
TEST_F(DeviceEntries, AliasDataThatIsNotOneKeyNameIsRefusedEverywhere) {
  // Joined to the class path, these would lead elsewhere: "\KT-31_0" and "KT-31_0\" towards the
  // key of "Good", "KT-31_0\Sub" to a key below it, and "\" or no text back to the class key.
  const struct {
    const char* ldn;
    std::string data;
  } cases[] = {
      {"Slash", "\\"},           {"Lead", "\\KT-31_0"}, {"Trail", "KT-31_0\\"},
      {"Inner", "KT-31_0\\Sub"}, {"Empty", ""},
  };
  StartUp();
  ASSERT_EQ(AddEntry("Good", DeviceClass::PosPrinter, Lpt(1), 0, 0), AddOutcome::Added);
  Put(kPrinters + "\\KT-31_0\\Sub", "Port", "LPT3");
  for (const auto& c : cases) Put(kPrinters, c.ldn, c.data);
  // The aliases were written behind the program's back and need a fresh load. Clearing first keeps
  // "Good" from being listed twice.
  DeviceList.Clear();
  StartUp();
  const std::string before = HiveText();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ldn);
    ASSERT_NE(FindByLdn(c.ldn), nullptr);
    EXPECT_FALSE(DeviceKeyPath(*FindByLdn(c.ldn)));
    EXPECT_FALSE(ReadPortSettings(c.ldn));
    // LPT2 is free, so ConfigFailed can only come from the key name.
    EXPECT_EQ(UpdatePort(c.ldn, Lpt(2), 0, 0), UpdateOutcome::ConfigFailed);
    EXPECT_FALSE(RemoveEntry(c.ldn));
    EXPECT_NE(FindByLdn(c.ldn), nullptr);
  }
  EXPECT_EQ(HiveText(), before);
  // LPT3 is the port of a key that no entry names through a valid alias: it is free.
  EXPECT_EQ(UpdatePort("Good", Lpt(3), 0, 0), UpdateOutcome::Updated);
  EXPECT_TRUE(RemoveEntry("Good"));
  CRegistry class_key(HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(class_key.Open(kPrinters));
}

TEST(DeviceKeyNames, OneKeyNameHasNoBackslashOutsideGbkCharacters) {
  EXPECT_TRUE(IsOneKeyName("KT-31_0"));
  EXPECT_TRUE(IsOneKeyName("\x81\x5C"));  // a GBK character whose second byte is 0x5C
  EXPECT_TRUE(IsOneKeyName("."));
  EXPECT_FALSE(IsOneKeyName(""));
  EXPECT_FALSE(IsOneKeyName("\\"));
  EXPECT_FALSE(IsOneKeyName("a\\b"));
  // The first two bytes form one character, and the backslash after them stands alone, so the name
  // is refused.
  EXPECT_FALSE(IsOneKeyName("\x81\x5C\\"));
  EXPECT_FALSE(IsOneKeyName("a\nb"));
}

// Another program adds entries while this one runs (its list was read at start-up): the key name, the
// LDN and the port are decided on the store as it is at the moment of the add.
TEST_F(DeviceEntries, AddDecidesOnWhatAnotherProgramAddedMeanwhile) {
  StartUp();
  // A drawer, so this run lists no printers and its own count would suggest KT-31_0 for the next
  // one.
  ASSERT_EQ(AddEntry("Mine", DeviceClass::CashDrawer, Com(5), 4, 0), AddOutcome::Added);
  const auto other =
      tillkit::testing::RunCommandLine("TILLKIT_WOW64=0 '" + tillkit::testing::DistDir() +
                                       "/nerolf' add posprinter CLI1 COM1 9600 2>&1");
  ASSERT_EQ(other.status, 0) << other.out;
  ASSERT_EQ(FindByLdn("CLI1"), nullptr);  // not listed here
  // Differs from the stored "CLI1" in case and in class, and is still refused.
  EXPECT_EQ(AddEntry("cli1", DeviceClass::CashDrawer, Com(2), 4, 0), AddOutcome::LdnExists);
  EXPECT_EQ(AddEntry("GUI0", DeviceClass::PosPrinter, Com(1), 4, 0), AddOutcome::PortExists);
  ASSERT_EQ(AddEntry("GUI1", DeviceClass::PosPrinter, Com(2), 4, 0), AddOutcome::Added);
  // Numbering starts at 0 because no printer is listed here, finds KT-31_0 among the store's
  // aliases and moves on to KT-31_1.
  EXPECT_EQ(ListText(), "Mine=Standard_0(D) GUI1=KT-31_1(P) ");
  EXPECT_EQ(ReadText(kPrinters, "CLI1"), "KT-31_0");
  // The other program's values are intact; sharing KT-31_0 would have replaced its port and LDN.
  EXPECT_EQ(ReadText(kPrinters + "\\KT-31_0", "Port"), "COM1");
  EXPECT_EQ(ReadText(kPrinters + "\\KT-31_0", "LDN"), "CLI1");
  EXPECT_EQ(ReadText(kPrinters + "\\KT-31_1", "LDN"), "GUI1");
  // A port the other program's entry holds is taken for a change of port too.
  EXPECT_EQ(UpdatePort("GUI1", Com(1), 4, 0), UpdateOutcome::PortExists);
}
