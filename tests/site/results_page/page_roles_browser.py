#!/usr/bin/python3
"""The results page of two roles in a real browser (Debian's Chromium,
headless, through chromedriver), against the service and database the calling
test started:

    page_roles_browser.py   (settings in the environment)

PAGE_URL; SUPERVISOR, REVIEWER: account names; PAGE_PASSWORD: their password.

A supervisor's page shows who was tested, where, when and the outcome, and no
reading anywhere: not in the table, the page's text, the data it fetched, the
CSV or a photo; the ID opens the person's history by keyboard. A reviewer
enrols a one-time password from the page (the code made here as an
authenticator app makes it), is shown the recovery codes once, and sees the
readings, the CSV and the person's export.

Exit 0 when everything holds, 77 when the browser cannot run here (with the
reason), 1 with the first failure.
"""
import base64
import hashlib
import hmac
import os
import shutil
import struct
import sys
import tempfile
import time

SKIP = 77


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import (StaleElementReferenceException, TimeoutException,
                                            WebDriverException)
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError as error:
    skip("python3-selenium is not installed (%s)" % error)

URL = os.environ["PAGE_URL"]
PASSWORD = os.environ["PAGE_PASSWORD"]
READINGS = ("mg/L", "0.200", "0.100", "0.020")


def start_browser(profile):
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
    try:
        return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    except WebDriverException as error:
        skip("Chromium did not start: %s" % str(error).splitlines()[0])


def wait(driver, what, condition, seconds=10):
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.05,
                             ignored_exceptions=(StaleElementReferenceException,)).until(
                                 lambda d: condition())
    except TimeoutException:
        raise AssertionError("waited %d s for %s" % (seconds, what))


def fetch(driver, path):
    """Status and body of a GET made by the page's own script."""
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0], {credentials: 'same-origin'})"
        ".then(r => r.text().then(t => done([r.status, t])));", path)


def table_rows(driver, table="rows"):
    return [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
            for tr in driver.find_elements(By.CSS_SELECTOR, "#%s tbody tr" % table)]


def header(driver, table="rows"):
    return [th.text for th in driver.find_elements(By.CSS_SELECTOR, "#%s thead th" % table)]


def totp(secret, at):
    key = base64.b32decode(secret + "=" * (-len(secret) % 8))
    mac = hmac.new(key, struct.pack(">Q", int(at) // 30), hashlib.sha1).digest()
    offset = mac[-1] & 0x0F
    number = struct.unpack(">I", mac[offset:offset + 4])[0] & 0x7FFFFFFF
    return "%06d" % (number % 1000000)


def sign_in(driver, name, code=""):
    for element_id, text in (("name", name), ("password", PASSWORD), ("code", code)):
        box = driver.find_element(By.ID, element_id)
        box.clear()
        box.send_keys(text)
    driver.find_element(By.ID, "signin-button").click()


def sign_out(driver):
    driver.find_element(By.ID, "signout").click()
    wait(driver, "the sign-in form", lambda: driver.find_element(By.ID, "signin").is_displayed())


def fetched_paths(driver):
    return driver.execute_script(
        "return performance.getEntriesByType('resource').map(e => new URL(e.name).pathname)")


def check_supervisor(driver, name):
    sign_in(driver, name)
    wait(driver, "the supervisor's list", lambda: len(table_rows(driver)) == 5)
    assert header(driver) == ["Station", "ID", "Name", "Time", "Outcome", "Kind"], header(driver)
    outcomes = [row[4] for row in table_rows(driver)]
    assert outcomes == ["positive", "negative", "positive", "positive", "negative"], outcomes
    text = driver.find_element(By.TAG_NAME, "body").text
    for reading in READINGS:
        assert reading not in text, "the supervisor's page shows %s" % reading
    assert not driver.find_elements(By.CSS_SELECTOR, "img[src*='/api/photo']"), "a photo shown"
    for element_id in ("csv", "chart", "counts", "level-filter", "report-form"):
        assert not driver.find_element(By.ID, element_id).is_displayed(), element_id + " shown"
    # The page fetched no reading, photo, chart or CSV, and what it fetched holds none.
    paths = fetched_paths(driver)
    for path in ("/api/photo", "/api/chart.svg", "/api/summary", "/api/tests.csv"):
        assert path not in paths, "the supervisor's page fetched " + path
    status, body = fetch(driver, "/api/tests")
    assert status == 200 and all(reading not in body for reading in READINGS), body
    assert '"result"' not in body and '"photo"' not in body, body
    for path in ("/api/tests.csv", "/api/photo?station=gate1&test_time=1767657600&id=A1",
                 "/api/person/export?id=A1", "/api/summary"):
        status, body = fetch(driver, path)
        assert status == 403 and "mg/L" not in body and "Ann" not in body, (path, status, body)
    # The ID opens the person's history, by keyboard alone.
    button = driver.find_element(By.CSS_SELECTOR, "#rows tbody tr:nth-child(2) td.id button")
    assert button.get_attribute("aria-label") == "History of A1"
    button.send_keys(Keys.ENTER)
    wait(driver, "A1's history", lambda: len(table_rows(driver, "person-rows")) == 3)
    assert [r[4] for r in table_rows(driver, "person-rows")] == ["negative", "positive", "negative"]
    assert not driver.find_element(By.ID, "person-export").is_displayed()
    assert "mg/L" not in driver.find_element(By.ID, "person").text
    sign_out(driver)
    assert table_rows(driver, "person-rows") == [], "the history stays after signing out"


def check_reviewer(driver, name):
    sign_in(driver, name)
    wait(driver, "the enrolment", lambda: driver.find_element(By.ID, "enrol").is_displayed())
    secret = driver.find_element(By.ID, "enrol-secret").text
    assert driver.find_element(By.ID, "enrol-uri").text.startswith("otpauth://totp/"), secret
    sign_in(driver, name, totp(secret, time.time()))
    wait(driver, "the recovery codes", lambda: driver.find_element(By.ID, "recovery").is_displayed())
    codes = [li.text for li in driver.find_elements(By.CSS_SELECTOR, "#recovery-codes li")]
    assert len(codes) == 10 and all(len(code) == 19 for code in codes), codes
    driver.find_element(By.ID, "recovery-kept").send_keys(Keys.ENTER)
    wait(driver, "the reviewer's list", lambda: len(table_rows(driver)) == 5)
    assert "recovery" not in driver.find_element(By.TAG_NAME, "body").text.lower()
    assert header(driver) == ["Station", "ID", "Name", "Time", "Result", "Mode", "Kind", "Card", "Photo"]
    assert table_rows(driver)[2][4] == "0.200 mg/L", table_rows(driver)[2]
    assert driver.find_element(By.ID, "csv").is_displayed()
    status, body = fetch(driver, "/api/tests.csv")
    assert status == 200 and "0.200" in body, (status, body)
    driver.find_element(By.CSS_SELECTOR, "#rows tbody tr:nth-child(2) td.id button").click()
    wait(driver, "A1's history", lambda: len(table_rows(driver, "person-rows")) == 3)
    assert table_rows(driver, "person-rows")[1][4] == "0.200 mg/L"
    assert driver.find_element(By.ID, "person-export").is_displayed()
    status, body = fetch(driver, driver.find_element(By.ID, "person-export").get_attribute("href"))
    assert status == 200 and '"subject_id":"A1"' in body, (status, body[:200])
    sign_out(driver)


def main():
    profile = tempfile.mkdtemp(prefix="results-roles-profile-")
    try:
        driver = start_browser(profile)
    except SystemExit:
        shutil.rmtree(profile, ignore_errors=True)
        raise
    try:
        driver.set_script_timeout(10)
        driver.get(URL)
        wait(driver, "the sign-in form", lambda: driver.find_element(By.ID, "signin").is_displayed())
        check_supervisor(driver, os.environ["SUPERVISOR"])
        check_reviewer(driver, os.environ["REVIEWER"])
        print("both roles' pages hold")
        return 0
    except AssertionError as error:
        print("FAILED: %s" % error)
        return 1
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
