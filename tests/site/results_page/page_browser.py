#!/usr/bin/python3
"""The results page in a real browser (Debian's Chromium, headless, driven by
chromedriver through Selenium), against the service and database the calling
test started:

    page_browser.py   (settings in the environment, see below)

PAGE_URL, PAGE_USER, PAGE_PASSWORD: the page and a viewer's account.
PSQL, ADMIN_CONNECTION: psql and a connection that reads the database.
SHIP_PROBE, STATION_FOLDER: a station (gate1) with an empty data file;
ship_probe stores a test S0 there and ships it.
PAGE_OUTPUT: the folder the page's picture at phone width (390 px) is kept in.

Exit 0 when everything holds, 77 when the browser cannot run here (with the
reason), 1 with the first failure.
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException, WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError as error:
    skip("python3-selenium is not installed (%s)" % error)

URL = os.environ["PAGE_URL"]
USER = os.environ["PAGE_USER"]
PASSWORD = os.environ["PAGE_PASSWORD"]


def database_rows(sql):
    """Rows of a query as psql's CSV gives them."""
    out = subprocess.run(
        [os.environ["PSQL"], os.environ["ADMIN_CONNECTION"], "--csv", "-c", sql],
        check=True, capture_output=True, text=True).stdout
    return list(csv.reader(io.StringIO(out)))[1:]


def start_browser(downloads, profile):
    for program in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(program, os.X_OK):
            skip(program + " is not installed (chromium, chromium-driver)")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    options.add_argument("--headless=new")
    options.add_argument("--user-data-dir=" + profile)
    options.add_argument("--disable-gpu")
    options.add_argument("--disable-dev-shm-usage")
    options.add_argument("--no-first-run")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses root
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
    })
    try:
        return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    except WebDriverException as error:
        skip("Chromium did not start: %s" % str(error).splitlines()[0])


def wait(driver, what, condition, seconds=10):
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.05).until(lambda d: condition())
    except TimeoutException:
        raise AssertionError("waited %d s for %s" % (seconds, what))


def fetch(driver, path):
    """Status and body of a GET made by the page's own script."""
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0], {credentials: 'same-origin'})"
        ".then(r => r.text().then(t => done([r.status, t])));", path)


def table_rows(driver):
    rows = []
    for tr in driver.find_elements(By.CSS_SELECTOR, "#rows tbody tr"):
        cells = [td.text for td in tr.find_elements(By.TAG_NAME, "td")]
        rows.append((cells, tr.get_attribute("class")))
    return rows


def type_into(driver, element_id, text):
    box = driver.find_element(By.ID, element_id)
    box.clear()
    box.send_keys(text)


def apply_filter(driver, station="", subject="", level="", low="", high="", kind=""):
    Select(driver.find_element(By.ID, "station")).select_by_value(station)
    Select(driver.find_element(By.ID, "kind")).select_by_value(kind)
    type_into(driver, "id", subject)
    Select(driver.find_element(By.ID, "level")).select_by_value(level)
    if level == "range":
        type_into(driver, "low", low)
        type_into(driver, "high", high)
    driver.find_element(By.ID, "apply").click()


def shown_text(driver, element_id):
    element = driver.find_element(By.ID, element_id)
    return element.text if element.is_displayed() else ""


def chart_shown(driver):
    """The chart is shown and is a whole picture (never a broken one)."""
    chart = driver.find_element(By.ID, "chart")
    return chart.is_displayed() and driver.execute_script(
        "return arguments[0].complete && arguments[0].naturalWidth > 0", chart)


def check_phone_width(driver):
    """At 390 px the list is a column of cards and the chart fits the screen."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
    try:
        wait(driver, "the phone's width", lambda: driver.execute_script(
            "return document.documentElement.clientWidth") <= 390)
        wait(driver, "the chart", lambda: chart_shown(driver))
        layout = driver.execute_script(
            "const first = document.querySelector('#rows tbody tr');"
            "const cell = first.cells[4];"
            "return {head: getComputedStyle(document.querySelector('#rows thead')).display,"
            " row: getComputedStyle(first).display, label: getComputedStyle(cell, '::before').content,"
            " chart: document.getElementById('chart').getBoundingClientRect().right,"
            " page: document.documentElement.scrollWidth,"
            " width: document.documentElement.clientWidth};")
        assert layout["head"] == "none" and layout["row"] == "block", layout
        assert layout["label"] == '"Result: "', layout
        assert layout["chart"] <= layout["width"] and layout["page"] <= layout["width"], layout
        target = os.path.join(os.environ["PAGE_OUTPUT"], "results_page_390px.png")
        assert driver.save_screenshot(target), "no screenshot"
        print("the page at 390 px wide: " + target)
    finally:
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def expect_signed_out(driver, when):
    for path in ("/api/tests", "/api/tests.csv", "/api/new?since=0", "/api/chart.svg"):
        status, body = fetch(driver, path)
        assert status == 401, "%s: %s answered %d" % (when, path, status)
        assert "Ann" not in body and "gate1" not in body, "%s: %s gave results" % (when, path)


def defused(cell):
    return "'" + cell if cell[:1] in ("=", "+", "-", "@") else cell


def store_unidentified_test():
    """A test of the station's default subject, stored as a station stores it."""
    database_rows("SELECT qervo.store_test('gate2', 1767600000, 'NONE', 'ANYBODY', 1::smallint,"
                  " 0::smallint, 3::smallint, 0.07, 0.15, 0.09::real, false, NULL)")


def store_breath_tests():
    """Two tests of Breath station breath1, stored as the station stores them: a
    Fast level "Low" and a Normal value over the high threshold, each with its card."""
    database_rows("SELECT qervo.store_breath_tests('breath1',"
                  " ARRAY[1767700000, 1767700060]::bigint[], ARRAY['K1', 'K2'], ARRAY['Kim', 'Kai'],"
                  " ARRAY[0, 1]::smallint[], ARRAY[1, NULL]::smallint[], ARRAY[1, 1]::smallint[],"
                  " ARRAY[0.2, 0.2]::real[], ARRAY[0.5, 0.5]::real[], ARRAY[0, 0.6]::real[],"
                  " ARRAY[false, false], ARRAY[NULL, NULL]::bytea[],"
                  " ARRAY['\\x11223344', '\\x55667788']::bytea[])")


def main():
    downloads = tempfile.mkdtemp(prefix="results-page-downloads-")
    profile = tempfile.mkdtemp(prefix="results-page-profile-")
    try:
        driver = start_browser(downloads, profile)
    except SystemExit:
        shutil.rmtree(downloads, ignore_errors=True)
        shutil.rmtree(profile, ignore_errors=True)
        raise
    try:
        driver.set_script_timeout(10)
        driver.get(URL)
        wait(driver, "the sign-in form", lambda: driver.find_element(By.ID, "signin").is_displayed())
        assert not driver.find_element(By.ID, "main").is_displayed()
        assert table_rows(driver) == []
        expect_signed_out(driver, "before signing in")

        driver.find_element(By.ID, "name").send_keys(USER)
        driver.find_element(By.ID, "password").send_keys("not the password")
        driver.find_element(By.ID, "signin-button").click()
        wait(driver, "the refusal", lambda: "wrong" in driver.find_element(By.ID, "signin-error").text)
        driver.find_element(By.ID, "password").send_keys(PASSWORD)
        driver.find_element(By.ID, "signin-button").click()
        wait(driver, "every test listed", lambda: len(table_rows(driver)) == 5)
        assert driver.find_element(By.ID, "account").text.startswith(USER + " ("), driver.find_element(By.ID, "account").text

        # The legend with the thresholds in force, the counts, the dates.
        wait(driver, "the counts", lambda: driver.find_element(By.ID, "counts").is_displayed())
        legend = driver.find_element(By.ID, "legend").text
        assert "over the high threshold (0.150 mg/L)" in legend, legend
        assert "over the low threshold (0.070 mg/L)" in legend, legend
        counts = driver.find_element(By.ID, "station-counts").text
        assert "gate1 3 1 1 0.070 / 0.150 mg/L" in counts and "All 5 1 2" in counts, counts
        assert "2026-01 5 1 2" in driver.find_element(By.ID, "month-counts").text
        assert table_rows(driver)[0][0][3] == "2026-01-07 12:00:00", table_rows(driver)[0]
        wait(driver, "the chart", lambda: chart_shown(driver))
        # No "~" of the value range beside the level while no range is chosen.
        assert "~" not in shown_text(driver, "range")
        assert not driver.find_element(By.ID, "range").is_displayed()

        # A range with one end given; a refused one leaves no chart behind.
        apply_filter(driver, level="range", low="0.08")
        wait(driver, "the tests from 0.08", lambda: [r[0][4] for r in table_rows(driver)] ==
             ["0.200 mg/L", "0.100 mg/L"])
        wait(driver, "the chart of the range", lambda: chart_shown(driver))
        apply_filter(driver, level="range", low="0.08x")
        wait(driver, "the range refused",
             lambda: "numbers" in driver.find_element(By.ID, "filter-error").text)
        assert table_rows(driver) == []
        assert not driver.find_element(By.ID, "chart").is_displayed()
        assert not driver.find_element(By.ID, "counts").is_displayed()

        # The default subject's test is marked as of nobody identified.
        store_unidentified_test()
        apply_filter(driver, subject="NONE")
        wait(driver, "the default subject's test", lambda: len(table_rows(driver)) == 1)
        subject_cell = table_rows(driver)[0][0][1]
        assert subject_cell.startswith("NONE") and "not identified" in subject_cell, subject_cell
        database_rows("DELETE FROM qervo.test WHERE subject_id = 'NONE'")

        # A Breath station's tests beside the QERVO stations' in one list, each
        # kind in its own colours, with the card read at the test; the kind filter.
        store_breath_tests()
        apply_filter(driver)
        wait(driver, "both kinds in one list", lambda: len(table_rows(driver)) == 7)
        kinds = sorted(set(r[0][6] for r in table_rows(driver)))
        assert kinds == ["Breath", "QERVO"], kinds
        apply_filter(driver, kind="breath")
        wait(driver, "the Breath tests", lambda: [r[0][1] for r in table_rows(driver)] == ["K2", "K1"])
        rows = table_rows(driver)
        assert rows[0][0][4] == "0.600 mg/l" and rows[0][1] == "high", rows[0]
        assert rows[0][0][6:8] == ["Breath", "55667788"], rows[0]
        assert rows[1][0][4] == "Low" and rows[1][1] == "low", rows[1]
        assert rows[1][0][5:8] == ["Fast", "Breath", "11223344"], rows[1]
        kind_filter = driver.find_element(By.ID, "kind")
        assert kind_filter.accessible_name == "Station kind", kind_filter.accessible_name
        apply_filter(driver, kind="qervo")
        wait(driver, "the QERVO tests", lambda: len(table_rows(driver)) == 5)
        assert all(r[0][6] == "QERVO" and r[0][7] == "" for r in table_rows(driver))
        database_rows("DELETE FROM qervo.test WHERE station = 'breath1'")

        # Station and ID: the rows of gate1's A1, in the station's colours.
        apply_filter(driver, "gate1", "A1")
        wait(driver, "gate1's A1", lambda: [r[0][:2] for r in table_rows(driver)] ==
             [["gate1", "A1"], ["gate1", "A1"]])
        rows = table_rows(driver)
        assert rows[0][0][4] == "0.200 mg/L" and rows[0][1] == "high", rows[0]
        assert rows[1][0][4] == "0.020 mg/L" and rows[1][1] == "", rows[1]

        # The photo: a thumbnail in the row, the full picture on a click.
        thumb = driver.find_element(By.CSS_SELECTOR, "#rows tbody tr td.photo img")
        wait(driver, "the thumbnail", lambda: driver.execute_script(
            "return arguments[0].complete && arguments[0].naturalWidth", thumb) == 96)
        thumb.click()
        full = driver.find_element(By.ID, "photo-full")
        wait(driver, "the full photo", lambda: driver.find_element(By.ID, "photo-view").is_displayed()
             and driver.execute_script("return arguments[0].naturalWidth", full) == 640)
        driver.find_element(By.ID, "photo-view").click()
        wait(driver, "the photo closed", lambda: not driver.find_element(By.ID, "photo-view").is_displayed())

        # A test a station stores and ships appears without reloading.
        apply_filter(driver, "gate1", "")
        wait(driver, "gate1's tests", lambda: len(table_rows(driver)) == 3)
        # The page notes when S0's row appears; the database notes when S0 arrived.
        driver.execute_script(
            "window.stillThisPage = true;"
            "new MutationObserver(() => {"
            "  for (const tr of document.querySelectorAll('#rows tbody tr'))"
            "    if (tr.cells[1].textContent === 'S0' && !window.shownAt) window.shownAt = Date.now();"
            "}).observe(document.querySelector('#rows tbody'), {childList: true});")
        shipped = subprocess.run([os.environ["SHIP_PROBE"], os.environ["STATION_FOLDER"], "1"],
                                 timeout=60, capture_output=True, text=True)
        assert shipped.returncode == 0, "ship_probe: %d %s" % (shipped.returncode, shipped.stderr)
        try:
            wait(driver, "the shipped test S0",
                 lambda: any(r[0][1] == "S0" for r in table_rows(driver)))
        except AssertionError:
            print("gate1 in the database:", database_rows(
                "SELECT subject_id, arrival FROM qervo.test WHERE station = 'gate1' ORDER BY arrival"))
            print("the browser's log:", driver.get_log("browser"))
            raise
        arrived = database_rows("SELECT (extract(epoch FROM received_at) * 1000)::bigint"
                                " FROM qervo.test WHERE subject_id = 'S0'")[0][0]
        print("S0 was shown %.2f s after its transaction began in the database (not a pass mark)" %
              ((driver.execute_script("return window.shownAt") - int(arrived)) / 1000.0))
        assert driver.execute_script("return window.stillThisPage === true"), "the page was reloaded"

        # The CSV download holds the database's rows of the filter.
        driver.find_element(By.ID, "csv").click()
        target = os.path.join(downloads, "qervo-results.csv")
        wait(driver, "the download", lambda: os.path.exists(target) and not any(
            name.endswith(".crdownload") for name in os.listdir(downloads)))
        with open(target, newline="", encoding="utf-8") as file:
            downloaded = list(csv.reader(file))
        expected = [["Station", "ID", "Name", "Time", "Mode", "Value", "Unit", "Verdict", "Photo",
                     "Kind", "Card serial", "Fast level"]]
        for row in database_rows(
                "SELECT station, subject_id, subject_name,"
                " to_char(test_time AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'),"
                " CASE mode WHEN 0 THEN 'Fast' ELSE 'Normal' END,"
                " CASE WHEN mode = 1 THEN to_char(value, 'FM0.000') ELSE '' END,"
                " CASE WHEN mode = 1 THEN 'mg/L' ELSE '' END,"
                " CASE WHEN mode = 1 THEN '' WHEN verdict = 1 THEN '>0.30' ELSE '0.00' END,"
                " CASE WHEN photo IS NULL THEN 'no' ELSE 'yes' END,"
                " CASE station_kind WHEN 1 THEN 'Breath' ELSE 'QERVO' END,"
                " coalesce(encode(card_serial, 'hex'), ''), ''"
                " FROM qervo.test WHERE station = 'gate1'"
                " ORDER BY test_time DESC, station DESC, subject_id DESC"):
            row[2] = defused(row[2])
            expected.append(row)
        assert downloaded == expected, "CSV %s\nDB  %s" % (downloaded, expected)
        # The value unquoted: a number to a spreadsheet in any locale's reading.
        with open(target, encoding="utf-8") as file:
            assert ',"Normal",0.200,"mg/L",' in file.read()
        # A Breath test's columns, read from the CSV route for its kind.
        store_breath_tests()
        status, body = fetch(driver, "/api/tests.csv?kind=breath")
        breath_rows = list(csv.reader(body.splitlines()))
        assert status == 200 and breath_rows[1:] == [
            ["breath1", "K2", "Kai", "2026-01-06 11:47:40", "Normal", "0.600", "mg/l", "", "no",
             "Breath", "55667788", ""],
            ["breath1", "K1", "Kim", "2026-01-06 11:46:40", "Fast", "", "", "", "no",
             "Breath", "11223344", "Low"]], breath_rows
        database_rows("DELETE FROM qervo.test WHERE station = 'breath1'")

        apply_filter(driver)
        wait(driver, "every test listed again", lambda: len(table_rows(driver)) == 6)
        check_phone_width(driver)
        assert len(downloaded) == 5

        # Signed out, the page and its routes give nothing.
        driver.find_element(By.ID, "signout").click()
        wait(driver, "the sign-in form again", lambda: driver.find_element(By.ID, "signin").is_displayed())
        assert table_rows(driver) == []
        expect_signed_out(driver, "after signing out")
        driver.get(URL)
        wait(driver, "the sign-in form after a reload",
             lambda: driver.find_element(By.ID, "signin").is_displayed())
        print("the page holds")
        return 0
    except AssertionError as error:
        print("FAILED: %s" % error)
        return 1
    finally:
        driver.quit()
        shutil.rmtree(downloads, ignore_errors=True)
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
