#!/usr/bin/python3
"""The testing programme on the results page in Debian's Chromium (headless,
through chromedriver), against the service and database the calling test
started, which holds gate1's case 1 for A1 (screening 0.200, confirmation
0.150, confirmed), its case 2 still open, and gate1's analyzer out of service:

PAGE_URL, PAGE_USER, PAGE_PASSWORD: the page and a reviewer's account, which
enrols a one-time password on the page (the code made here as an
authenticator app makes it).

Exit 0 when everything holds, 77 when the browser cannot run here, 1 with the
first failure.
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


def start_browser(profile):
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


def rows(driver, table):
    return [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
            for tr in driver.find_elements(By.CSS_SELECTOR, "#%s tbody tr" % table)]


def totp(secret, at):
    key = base64.b32decode(secret + "=" * (-len(secret) % 8))
    mac = hmac.new(key, struct.pack(">Q", int(at) // 30), hashlib.sha1).digest()
    offset = mac[-1] & 0x0F
    number = struct.unpack(">I", mac[offset:offset + 4])[0] & 0x7FFFFFFF
    return "%06d" % (number % 1000000)


def sign_in(driver, code=""):
    for element_id, text in (("name", os.environ["PAGE_USER"]),
                             ("password", os.environ["PAGE_PASSWORD"]), ("code", code)):
        box = driver.find_element(By.ID, element_id)
        box.clear()
        box.send_keys(text)
    driver.find_element(By.ID, "signin-button").send_keys(Keys.ENTER)


def sign_in_as_reviewer(driver):
    driver.get(os.environ["PAGE_URL"])
    wait(driver, "the sign-in form", lambda: driver.find_element(By.ID, "signin").is_displayed())
    sign_in(driver)
    wait(driver, "the enrolment", lambda: driver.find_element(By.ID, "enrol").is_displayed())
    sign_in(driver, totp(driver.find_element(By.ID, "enrol-secret").text, time.time()))
    wait(driver, "the recovery codes", lambda: driver.find_element(By.ID, "recovery").is_displayed())
    driver.find_element(By.ID, "recovery-kept").send_keys(Keys.ENTER)
    wait(driver, "the reviewer's list", lambda: len(rows(driver, "rows")) == 7)


def check(driver):
    sign_in_as_reviewer(driver)
    wait(driver, "the devices", lambda: len(rows(driver, "devices")) == 1)
    device = rows(driver, "devices")[0]
    assert device[:3] == ["gate1", "USB 0001A2B3 (i7)", "2026-01-05 07:00 failed"], device
    assert device[4] == "out of service", device

    # A1's history from the list, by keyboard alone.
    button = driver.find_element(By.CSS_SELECTOR, "#rows tbody tr:nth-child(2) td.id button")
    assert button.get_attribute("aria-label") == "History of A1"
    button.send_keys(Keys.ENTER)
    wait(driver, "A1's cases", lambda: len(rows(driver, "person-cases")) == 2)
    tests = rows(driver, "person-rows")
    assert tests[0][0] == "gate2", tests  # newest first: gate2's Fast PASS
    assert [t[4] for t in tests[1:]] == ["0.200 mg/L", "0.020 mg/L", "0.150 mg/L",
                                         "0.200 mg/L"], tests
    waiting, confirmed = rows(driver, "person-cases")
    assert waiting[:3] == ["2026-01-06 10:00:00", "gate1", "awaiting confirmation"], waiting
    assert confirmed[:3] == ["2026-01-05 06:00:00", "gate1", "confirmed"], confirmed
    for part in ("screening 0.200 %BAC", "confirmation 0.150 %BAC at 2026-01-05 06:16:10"):
        assert part in confirmed[3], confirmed


def main():
    for program in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(program, os.X_OK):
            skip(program + " is not installed (chromium, chromium-driver)")
    profile = tempfile.mkdtemp(prefix="programme-page-")
    driver = start_browser(profile)
    try:
        driver.set_script_timeout(10)
        check(driver)
    except AssertionError as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    print("the programme's page: devices and a person's cases as stored")
    return 0


sys.exit(main())
