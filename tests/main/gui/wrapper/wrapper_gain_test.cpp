// The speakers' gain parameters on the simulated board: each output's total gain becomes a
// coefficient, sent as 5.8 GHz module command 9 or 10 or written to the front surround amplifier.
#include "main/gui/link/protocol_wavrel.h"
#include "main/gui/link/wireless_dev.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/wrapper/wrapper_amp.h"
#include "main/gui/wrapper/wrapper_gain.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(GainTables, CoefficientsAreTheRoundedLinearGains)
{
    // Row i holds 30 - i/2 dB, from 30 dB in row 0 to -90 dB in row 240.
    for (size_t i = 0; i < 241; ++i) {
        const double db = 30.0 - 0.5 * static_cast<double>(i);
        // A gain of 1.0 is 2^23, so 0 dB (row 60) gives 8388608. Rounding matters at the low end:
        // -89 dB (row 238) is about 297.6 and must be stored as 298.
        const auto want = static_cast<uint32_t>(std::llround(std::pow(10.0, db / 20.0) * 8388608.0));
        // Half-dB steps are exact in a float, so the gains can be compared for equality.
        ASSERT_EQ(static_cast<float>(db), gain_parament_table[i].gain) << "row " << i;
        ASSERT_EQ(want, gain_parament_table[i].coeff) << "row " << i << " (" << db << " dB)";
    }
    for (size_t i = 241; i < GUI_WRAPPER_GAIN_PARAM_ROWS; ++i) {
        ASSERT_EQ(0.0f, gain_parament_table[i].gain);
        ASSERT_EQ(0u, gain_parament_table[i].coeff);
    }
    // The row index has to equal the volume in all three tables.
    for (size_t v = 0; v < GUI_WRAPPER_VOL_GAIN_ROWS; ++v) {
        ASSERT_EQ(v, sur_vol_gain_table[v].volume);
        ASSERT_EQ(v, sub_vol_gain_table[v].volume);
        ASSERT_EQ(v, front_sur_vol_gain_table[v].volume);
    }
    EXPECT_EQ(-54.0f, sur_vol_gain_table[1].gain);
    EXPECT_EQ(4.5f, front_sur_vol_gain_table[21].gain);
    EXPECT_EQ(22.0f, sub_vol_gain_table[100].gain);
}

TEST(GainTables, TotalsAddToTheCallersValue)
{
    // These values are global and outlive the test, so a test has to set all four fields before it
    // relies on a total.
    g_wavrel_vol_gain.volume = 50;
    g_wavrel_vol_gain.sur_gain = -3;
    g_wavrel_vol_gain.sub_volume = 101;  // outside the table: only the gain counts
    g_wavrel_vol_gain.sub_gain = 2;
    // Starting values other than 0 show that the function adds to the caller's variable instead of
    // overwriting it.
    float sur = 1.0f;
    float sub = 0.0f;
    float front = 0.0f;
    float unknown = 5.0f;
    gui_wrapper_total_gain_get(GUI_WRAPPER_GAIN_CH_SUR, &sur);
    gui_wrapper_total_gain_get(GUI_WRAPPER_GAIN_CH_SUB, &sub);
    gui_wrapper_total_gain_get(GUI_WRAPPER_GAIN_CH_FRONT_SUR, &front);
    gui_wrapper_total_gain_get(3, &unknown);
    // 1 - 3 + 9 = 7 dB. The front surround below has no gain field of its own: it uses the same
    // volume and sur_gain with its own table, -3 + 14 = 11 dB.
    EXPECT_EQ(1.0f - 3.0f + 9.0f, sur);
    EXPECT_EQ(2.0f, sub);
    EXPECT_EQ(-3.0f + 14.0f, front);
    EXPECT_EQ(5.0f, unknown);
}

class GainSendTest : public sbtest::SimTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.started());
        guiWrapperAmpInit();
        guiWrapperWirelessWavrelInit();
        guiWrapperWirelessDrvInit();
        guiWrapperWirelessDrvOpen(WIRELESS_DEV_E_WAVREL);
    }
    void TearDown() override
    {
        // Undoes SetUp in exact reverse order, so the device is closed before its driver and the
        // amplifiers go last.
        guiWrapperWirelessDrvClose(WIRELESS_DEV_E_WAVREL);
        guiWrapperWirelessDrvExit();
        guiWrapperWirelessWavrelExit();
        guiWrapperAmpExit();
    }

    // The bus writes to `addr` since the log held `from` lines, without their times.
    std::vector<std::string> writesTo(const std::string& addr, size_t from) const
    {
        std::vector<std::string> out;
        std::istringstream in(sim.ctl("log i2c"));
        std::string line;
        // n counts lines of all addresses, as logLines() does, so the two agree on where the new
        // lines start.
        for (size_t n = 0; std::getline(in, line); ++n) {
            const std::string key = "bus 3 addr " + addr + " W ";
            const size_t at = line.find(key);
            if (n >= from && at != std::string::npos) {
                // Drops the stamp, bus and address, leaving the bytes: "14 60 09 ..." for a module
                // command.
                out.push_back(line.substr(at + key.size()));
            }
        }
        return out;
    }
    size_t logLines() const
    {
        const std::string log = sim.ctl("log i2c");
        return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    }
};

TEST_F(GainSendTest, EachOutputSendsItsCoefficient)
{
    struct Case {
        const char* name;
        int64_t volume, surGain, subVolume, subGain;
        std::vector<std::string> module;  // commands to the 5.8 GHz module
        std::vector<std::string> front;   // writes to the front surround amplifier
    };
    // The coefficient travels high byte first. At volume 50 the surround total is 9 dB,
    // coefficient 0x0168c0c6, sent after command byte 09. The front surround's 14 dB gives
    // 0x02818508, written to both 7c and 80. In the last case the subwoofer's total is -55 dB,
    // coefficient 0x00003a45.
    const std::vector<Case> cases = {
        {"volume 50, 0 dB", 50, 0, 50, 0,
         {"14 60 09 01 68 c0 c6 01", "14 60 0a 01 fd 93 c2 01"},
         {"00 04", "7c 02 81 85 08", "80 02 81 85 08"}},
        {"31 dB on the front surround has no row", 100, 7, 100, 0,
         {"14 60 09 09 f9 ef 8e 01", "14 60 0a 06 4b 6c ae 01"}, {}},
        {"below -89 dB is sent as -89 dB", 0, -89, 0, -43,
         {"14 60 09 00 00 01 2a 01", "14 60 0a 00 00 01 2a 01"},
         {"00 04", "7c 00 00 01 2a", "80 00 00 01 2a"}},
        {"subwoofer volume 0 at -3 dB", 50, 0, 0, -3,
         {"14 60 09 01 68 c0 c6 01", "14 60 0a 00 00 3a 45 01"},
         {"00 04", "7c 02 81 85 08", "80 02 81 85 08"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_wavrel_vol_gain.volume = c.volume;
        g_wavrel_vol_gain.sur_gain = c.surGain;
        g_wavrel_vol_gain.sub_volume = c.subVolume;
        g_wavrel_vol_gain.sub_gain = c.subGain;
        // Taken before the setters run, so writes from SetUp and earlier cases are left out.
        const size_t mark = logLines();
        gui_wrapper_sur_gain_parament_set();
        gui_wrapper_sub_gain_parament_set();
        gui_wrapper_front_sur_gain_parament_set();
        // The log is read without waiting, so the setters must have sent before they return. Whole
        // lists are compared, so an extra, missing or reordered write fails too.
        EXPECT_EQ(c.module, writesTo("0x63", mark));
        EXPECT_EQ(c.front, writesTo("0x2c", mark));
    }
}

}  // namespace
