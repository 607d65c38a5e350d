#!/usr/bin/python3
"""The testing programme on the results page in Debian's Chromium (headless,
through chromedriver), against the service and database the calling test
started, which holds gate1's case for A1 (screening 0.200, confirmation 0.150,
confirmed) and gate1's analyzer out of service:

PAGE_URL, PAGE_USER, PAGE_PASSWORD: the page and a viewer's account.

Exit 0 when everything holds, 77 when the browser cannot run here, 1 with the
first failure.
"""
import os
import shutil
import sys
import tempfile

SKIP = 77


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException, WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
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
        return WebDriverWait(driver, seconds, poll_frequency=0.05).until(lambda d: condition())
    except TimeoutException:
        raise AssertionError("waited %d s for %s" % (seconds, what))


def rows(driver, table):
    return [[td.text for td in tr.find_elements(By.TAG_NAME, "td")]
            for tr in driver.find_elements(By.CSS_SELECTOR, "#%s tbody tr" % table)]


def check(driver):
    driver.get(os.environ["PAGE_URL"])
    wait(driver, "the sign-in form", lambda: driver.find_element(By.ID, "name").is_displayed())
    driver.find_element(By.ID, "name").send_keys(os.environ["PAGE_USER"])
    driver.find_element(By.ID, "password").send_keys(os.environ["PAGE_PASSWORD"])
    driver.find_element(By.ID, "signin-button").click()

    wait(driver, "the devices", lambda: len(rows(driver, "devices")) == 1)
    device = rows(driver, "devices")[0]
    assert device[0] == "gate1" and device[1] == "USB 0001A2B3 (i7)", device
    assert device[2] == "2026-01-05 05:00 failed", device
    assert device[4] == "out of service", device

    driver.find_element(By.ID, "person-id").send_keys("A1")
    driver.find_element(By.ID, "person-button").click()
    wait(driver, "A1's history", lambda: len(rows(driver, "person-cases")) == 1)
    case = rows(driver, "person-cases")[0]
    assert case[1] == "1", case
    assert case[2] == "0.200 %BAC at 2026-01-05 06:00:00", case
    assert case[3] == "2026-01-05 06:15:00 ~ 2026-01-05 06:30:00", case
    assert case[4] == "0.150 %BAC started 2026-01-05 06:16:00", case
    assert case[5] == "confirmed", case
    tests = rows(driver, "person-tests")
    # Newest first: gate2's Fast PASS, the confirmation, the screening.
    parts = [(t[0], t[2], t[3], t[4], t[5]) for t in tests]
    assert ("gate1", "0.200 mg/L", "1", "screening", "confirmed") in parts, parts
    assert ("gate1", "0.150 mg/L", "1", "confirmation", "confirmed") in parts, parts
    assert tests[0][0] == "gate2", parts


def main():
    for program in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(program, os.X_OK):
            skip(program + " is not installed (chromium, chromium-driver)")
    profile = tempfile.mkdtemp(prefix="programme-page-")
    driver = start_browser(profile)
    try:
        check(driver)
    except AssertionError as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    print("the programme's page: devices and a person's history as stored")
    return 0


sys.exit(main())
